# Payload throughput of the device link over a pseudo-terminal, against the
# line rate, with the simulated device reading no faster than the line.
if(TARGET appmgr_link AND TARGET devicesim_core)
  kit_bench(link_throughput_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_throughput_bench.cpp DEPS devicesim_core)
endif()
# The OS update: a full 2 MB update file loaded, and phase 2 of a full image
# over a pseudo-terminal with its wire efficiency.
if(TARGET appmgr_core AND TARGET devicesim_core)
  kit_bench(osupdate_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/osupdate_bench.cpp DEPS appmgr_core devicesim_core)
endif()
