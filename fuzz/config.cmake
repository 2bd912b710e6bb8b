# The hardware configuration's readers on any project text: the chip-select
# group sections and the display, tablet and logic settings, every box
# answered by its default and no folder or number chosen.
if(TARGET machine_config AND TARGET memmgr AND TARGET machine_io AND TARGET cpu86)
  kit_fuzz(config_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/emulator/machine/config/tests/fake_plugins.cpp
    DEPS "$<LINK_GROUP:RESCAN,machine_config,memmgr,machine_io,cpu86>" machine_stubs)
endif()
