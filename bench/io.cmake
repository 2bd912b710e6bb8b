# The peripheral tick's cost per instruction: the processor core's ALU loop
# with and without TickPeripherals after every instruction, the parties it
# leaves out stood in by machine_stubs.
if(TARGET cpu86 AND TARGET machine_io)
  kit_bench(machine_io_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/io_bench.cpp
            DEPS "$<LINK_GROUP:RESCAN,machine_io,cpu86>" machine_stubs)
endif()
