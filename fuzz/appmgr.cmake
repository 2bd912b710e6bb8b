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
