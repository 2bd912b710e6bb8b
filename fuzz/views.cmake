# corvium's disassembly page: the page building and the symbol substitution
# over random memory and random symbol names.
if(TARGET shell_core AND TARGET dasmplug)
  kit_fuzz(unasm_page_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/unasm_page_fuzz.cpp
           DEPS shell_core dasmplug plugin_abi)
endif()
