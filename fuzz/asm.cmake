# tas86: the source reader (lexer, parser, passes, encoder, object writer)
# and the test suite's OMF walker.
if(TARGET tas86_core AND TARGET toolchain_testing)
  kit_fuzz(tas86_source_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_source_fuzz.cpp
    DEPS tas86_core toolchain_testing)
  kit_fuzz(tas86_omf_walker_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tas86_omf_walker_fuzz.cpp
    DEPS tas86_core toolchain_testing)
endif()
