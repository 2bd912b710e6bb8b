# The makefile reader of buildx: lines, conditionals, includes, rules,
# assignments and macro expansion, on arbitrary text.
if(TARGET buildx_core)
  kit_fuzz(makefile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/makefile_fuzz.cpp DEPS buildx_core)
endif()
