# corvium's register, stack and disassembly windows: Animate mode with the
# three windows open (offscreen), and the disassembly page rebuild.
if(TARGET shell_ui)
  kit_bench(shell_views_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_views_bench.cpp
            DEPS shell_ui)
endif()
