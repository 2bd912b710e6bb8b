# corvium's run loop as the Run command drives it: execute, tick, the stop
# checks and the pumps, on the real processor core, memory manager and port
# model.
if(TARGET shell_machine)
  kit_bench(shell_runloop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_runloop_bench.cpp
            DEPS shell_machine Qt6::Core)
endif()
# Memory Import and Export of 1 MB through the memory manager.
if(TARGET shell_machine)
  kit_bench(shell_memory_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_memory_bench.cpp
            DEPS shell_machine)
endif()
