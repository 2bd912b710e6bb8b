# The device link's receivers: the frame decoder and the manager's packet
# receive path, fed arbitrary bytes from the far end.
if(TARGET appmgr_link)
  kit_fuzz(link_recv_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_recv_fuzz.cpp DEPS appmgr_link)
endif()
