# buildx against GNU make (make -r -R) on the same generated tree of
# up-to-date targets: a no-op run, interleaved repetitions, medians.
if(TARGET buildx AND TARGET platform_process)
  kit_bench(make_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/make_bench.cpp DEPS platform_process)
  if(TARGET make_bench)
    target_compile_definitions(make_bench PRIVATE KIT_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    add_dependencies(make_bench buildx)
  endif()
endif()
