# The code generator's reader of the intermediate tree file.
if(TARGET gen86_core)
  kit_fuzz(gen86_tree_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/gen86_tree_fuzz.cpp DEPS gen86_core)
endif()
