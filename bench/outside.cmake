# bindr linking 100 modules of a generated 100,000-line program.
if(TARGET bindr_core AND TARGET tas86_core)
  kit_bench(bindr_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bindr_bench.cpp DEPS bindr_core tas86_core)
endif()
