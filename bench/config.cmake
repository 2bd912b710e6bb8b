# Page reads and write-backs through the configuration's chip callbacks on
# real image files (the LCD and key plug-ins stand in by the tests' fakes).
if(TARGET machine_config AND TARGET memmgr AND TARGET machine_io AND TARGET cpu86)
  kit_bench(config_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp
            ${CMAKE_SOURCE_DIR}/emulator/machine/config/tests/fake_plugins.cpp
    DEPS "$<LINK_GROUP:RESCAN,machine_config,memmgr,machine_io,cpu86>" machine_stubs)
endif()
