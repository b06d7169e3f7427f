# PortCls ports and the adapter side, part of the ntkernel target.
target_sources(ntkernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
)
