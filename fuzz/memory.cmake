# The memory manager and the flash chip model on arbitrary input: chip image
# files of any length and command sequences for the flash model; port
# writes, accesses and VRAM area calls for the memory manager, which must
# keep every page mapped and every access inside its memory.
if(TARGET memmgr)
  kit_fuzz(flash29_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/flash29_fuzz.cpp DEPS memmgr)
  kit_fuzz(memmgr_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/memmgr_fuzz.cpp DEPS memmgr)
endif()
