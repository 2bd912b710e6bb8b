# tas86: the source reader (lexer, parser, passes, encoder, object writer)
# and the test suite's OMF walker.
if(TARGET tas86_core)
  kit_fuzz(tas86_source_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_source_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/toolchain/asm/tests/omf_walker.cpp
    DEPS tas86_core)
  if(TARGET tas86_source_fuzz)
    target_include_directories(tas86_source_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/toolchain/asm/tests)
  endif()
  kit_fuzz(tas86_omf_walker_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_omf_walker_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/toolchain/asm/tests/omf_walker.cpp
    DEPS tas86_core)
  if(TARGET tas86_omf_walker_fuzz)
    target_include_directories(tas86_omf_walker_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/toolchain/asm/tests)
  endif()
endif()
