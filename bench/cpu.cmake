# Processor core throughput over the flat test memory.
if(TARGET cpu86 AND TARGET flatmem)
  kit_bench(cpu86_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_bench.cpp DEPS cpu86 flatmem)
endif()
