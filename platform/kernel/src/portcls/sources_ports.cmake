# PortCls ports, the adapter side and KS (filters, pins, property routing),
# part of the ntkernel target; built like driver code (no RTTI, no
# exceptions), as the rest of PortCls.
set(PORTCLS_PORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ks_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ks_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ks_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ks_property.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wavert_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wavert_stream.cpp
)
target_sources(ntkernel PRIVATE ${PORTCLS_PORT_SOURCES})
set_source_files_properties(${PORTCLS_PORT_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-rtti;-fno-exceptions")
