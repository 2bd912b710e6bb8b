# Readers of common/ that no single tool owns: the loadable add-in check.
if(TARGET common_core)
  kit_fuzz(loadaddin_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/loadaddin_fuzz.cpp DEPS common_core)
endif()
