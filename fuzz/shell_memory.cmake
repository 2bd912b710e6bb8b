# corvium's readers of outside bytes in the dump window and the memory and
# add-in commands: the memory clipboard block any program may put on the
# clipboard, the dump line over arbitrary memory, the add-in preview.
if(TARGET shell_core)
  kit_fuzz(memclip_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/memclip_fuzz.cpp DEPS shell_core)
  kit_fuzz(dumpline_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dumpline_fuzz.cpp DEPS shell_core)
  kit_fuzz(addinpreview_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/addinpreview_fuzz.cpp DEPS shell_core)
endif()
