# The adapter shell (entry points, subdevice pairs and the pair miniports) and
# the card's interrupt path.
target_sources(morrendel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_pairs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pcie_xdma_interrupt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/topology_miniport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_miniport.cpp
)
