# The device link's receivers: the frame decoder and the manager's packet
# receive path, fed arbitrary bytes from the far end.
if(TARGET appmgr_link)
  kit_fuzz(link_recv_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_recv_fuzz.cpp DEPS appmgr_link)
endif()
# The manager's readers of device and file data: inventory records and the
# add-in files it takes in.
if(TARGET appmgr_core)
  kit_fuzz(inventory_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/inventory_fuzz.cpp DEPS appmgr_core)
  kit_fuzz(addinintake_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/addinintake_fuzz.cpp DEPS appmgr_core)
endif()
# The .ADT data files the manager reads.
if(TARGET appmgr_core)
  kit_fuzz(adtstream_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/adtstream_fuzz.cpp DEPS appmgr_core)
endif()
# The OS update's readers: the update file with its identification file,
# the device's boot line, and the simulated device's OS side.
if(TARGET appmgr_core)
  kit_fuzz(osimage_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/osimage_fuzz.cpp DEPS appmgr_core)
  kit_fuzz(bootline_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bootline_fuzz.cpp DEPS appmgr_core)
endif()
if(TARGET devicesim_core)
  kit_fuzz(osdevice_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/osdevice_fuzz.cpp DEPS devicesim_core)
endif()
