# tas86 on generated sources of 10,000 to 200,000 lines in 20 and in 200
# code segments, next to nasm -f obj on the same programs in nasm's syntax:
# passes, lines per second, and the ratio from the same run.
if(TARGET tas86_core)
  kit_bench(tas86_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_bench.cpp DEPS tas86_core)
  if(TARGET tas86_bench)
    target_compile_definitions(tas86_bench PRIVATE TAS86_BIN="${CMAKE_BINARY_DIR}/bin/tas86")
    add_dependencies(tas86_bench tas86)
  endif()
endif()
