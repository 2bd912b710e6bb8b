# The processor core on arbitrary emulated code: whatever the bytes, one
# ExecuteInstruction call ends, stays inside its memory and leaves the
# prefix state clear.
if(TARGET cpu86 AND TARGET flatmem)
  kit_fuzz(cpu86_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu86_fuzz.cpp DEPS cpu86 flatmem)
endif()
