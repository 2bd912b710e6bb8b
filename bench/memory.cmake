# The processor core's workloads through the real memory manager (RAM image
# pages behind in-memory chip callbacks), to compare with cpu86_bench over
# the flat test memory.
if(TARGET cpu86 AND TARGET memmgr)
  kit_bench(memmgr_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/memmgr_bench.cpp
            DEPS "$<LINK_GROUP:RESCAN,memmgr,cpu86>")
endif()
