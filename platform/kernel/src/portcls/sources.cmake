# PortCls stand-in, part of the ntkernel target. Built like driver code
# (no RTTI, no exceptions): it calls into the driver's objects, which carry
# no run-time type information.
set(PORTCLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/device_property.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unknown.cpp
)
target_sources(ntkernel PRIVATE ${PORTCLS_SOURCES})
set_source_files_properties(${PORTCLS_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-rtti;-fno-exceptions")
