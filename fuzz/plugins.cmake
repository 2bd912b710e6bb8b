# Readers of the plug-ins' outside input: the display configuration file and
# the background bitmap (with the VRAM drawing they feed), and instruction
# bytes for the disassembler.
if(TARGET lcd_core)
  kit_fuzz(lcd_config_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/lcd_config_fuzz.cpp DEPS lcd_core)
  kit_fuzz(lcd_bmp_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/lcd_bmp_fuzz.cpp DEPS lcd_core)
endif()
if(TARGET dasm_core)
  kit_fuzz(dasm_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dasm_fuzz.cpp DEPS dasm_core)
endif()
