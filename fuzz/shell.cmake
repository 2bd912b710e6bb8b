# corvium's address entry parser and the address history read from a project file.
if(TARGET shell_core)
  kit_fuzz(inputhex_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/inputhex_fuzz.cpp DEPS shell_core)
endif()
# corvium's project file: the shell's GENERAL keys.
if(TARGET shell_core)
  kit_fuzz(project_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_fuzz.cpp DEPS shell_core)
endif()
