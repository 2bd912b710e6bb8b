# tas86 on a generated 100,000-line source, next to nasm -f obj on the same
# program in nasm's syntax.
if(TARGET tas86_core)
  kit_bench(tas86_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_bench.cpp DEPS tas86_core)
  if(TARGET tas86_bench)
    target_compile_definitions(tas86_bench PRIVATE TAS86_BIN="${CMAKE_BINARY_DIR}/bin/tas86")
    add_dependencies(tas86_bench tas86)
  endif()
endif()
