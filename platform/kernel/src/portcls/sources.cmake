# PortCls stand-in, part of the ntkernel target.
target_sources(ntkernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_property.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unknown.cpp
)
