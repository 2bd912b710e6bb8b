# gen86 over a generated tree file of 1,000 functions.
if(TARGET gen86_core)
  kit_bench(gen86_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gen86_bench.cpp DEPS gen86_core)
endif()
