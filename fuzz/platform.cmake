# The ini file reader of platform/base.
if(TARGET platform_base)
  kit_fuzz(inifile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/inifile_fuzz.cpp DEPS platform_base)
endif()
