# The debugger's cost in the run loop (armed breakpoint tables, source
# trace over a large map) and the time to load a large map.
if(TARGET shell_machine AND TARGET debugger_core)
  kit_bench(debugger_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_bench.cpp
            DEPS shell_machine debugger_core)
endif()
