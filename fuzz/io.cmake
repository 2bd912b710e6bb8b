# The port model under arbitrary port traffic, key and button events and
# ticks, with a device program running: no access leaves its tables, and a
# tick always ends.
# The device program runs over flatmem's memory half.
if(TARGET cpu86 AND TARGET machine_io AND TARGET flatmem_memory)
  kit_fuzz(machine_io_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/io_fuzz.cpp
           DEPS "$<LINK_GROUP:RESCAN,machine_io,cpu86,flatmem_memory>")
endif()
