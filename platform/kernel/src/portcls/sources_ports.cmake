# PortCls ports and the adapter side, part of the ntkernel target; built
# like driver code (no RTTI, no exceptions), as the rest of PortCls.
set(PORTCLS_PORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
)
target_sources(ntkernel PRIVATE ${PORTCLS_PORT_SOURCES})
set_source_files_properties(${PORTCLS_PORT_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-rtti;-fno-exceptions")
