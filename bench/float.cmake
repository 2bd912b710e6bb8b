# Floating operations (the run-time routines of the C library) per second
# of emulation on the processor core, beside its integer ALU mix. The
# workloads are built with nvc86 when the benchmark starts.
if(TARGET hexrun_core AND TARGET cpu86 AND TARGET flatmem AND TARGET nvc86)
  kit_bench(float_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/float_bench.cpp
            DEPS hexrun_core cpu86 flatmem)
  if(TARGET float_bench)
    target_compile_definitions(float_bench PRIVATE KIT_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    foreach(tool nvc86 cpp fend gen86 tas86 bindr c_runtime)
      if(TARGET ${tool})
        add_dependencies(float_bench ${tool})
      endif()
    endforeach()
  endif()
endif()
