# corvium's address entry parser and the address history read from a project file.
if(TARGET shell_core)
  kit_fuzz(inputhex_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/inputhex_fuzz.cpp DEPS shell_core)
endif()
