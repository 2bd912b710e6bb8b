# The debugger's readers: the linker's map, structure and nest-level files
# (one target each), the project file's breakpoint sections, and the
# memory-break prediction and operand preview on arbitrary code.
if(TARGET debugger_core)
  foreach(reader map dbg lin)
    list(FIND "map;dbg;lin" ${reader} n)
    math(EXPR n "${n} + 1")
    kit_fuzz(debugger_${reader}_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_symbols_fuzz.cpp
             DEPS debugger_core)
    if(TARGET debugger_${reader}_fuzz)
      target_compile_definitions(debugger_${reader}_fuzz PRIVATE FUZZ_READER=${n})
    endif()
  endforeach()
endif()
if(TARGET debugger_core)
  kit_fuzz(debugger_breakpoint_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_breakpoint_fuzz.cpp
           DEPS debugger_core)
endif()
if(TARGET debugger_core AND TARGET flatmem)
  kit_fuzz(debugger_predict_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_predict_fuzz.cpp
           DEPS debugger_core cpu86 flatmem)
endif()
# Watches: the project's watch sections; expressions on arbitrary text; the
# source window's line expansion.
if(TARGET debugger_core)
  foreach(target watch eval source)
    kit_fuzz(debugger_${target}_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_${target}_fuzz.cpp
             DEPS debugger_core)
  endforeach()
endif()
