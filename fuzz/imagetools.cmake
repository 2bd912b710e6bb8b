# Readers of the add-in image tools: Intel HEX images (and the segment mover
# and joiner over them), icon bitmaps, binary add-in files.
if(TARGET common_core)
  kit_fuzz(addinfile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/addinfile_fuzz.cpp DEPS common_core)
endif()
if(TARGET imgtag_core AND TARGET segmove_core AND TARGET hexjoin_core)
  kit_fuzz(intelhex_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/intelhex_fuzz.cpp
           DEPS common_core segmove_core hexjoin_core imagetools_shared)
  kit_fuzz(iconbmp_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/iconbmp_fuzz.cpp DEPS imgtag_core)
endif()
