# The outside stand-ins: bindr's object and library readers (with the link
# behind them) and the command readers of bindr and link; hexrun's image reader.
if(TARGET linkcmd_core)
  kit_fuzz(bindr_object_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bindr_object_fuzz.cpp
    DEPS bindr_core)
  kit_fuzz(bindr_library_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bindr_library_fuzz.cpp
    DEPS bindr_core)
  kit_fuzz(bindr_response_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bindr_response_fuzz.cpp
    DEPS linkcmd_core)
endif()
if(TARGET hexrun_core)
  kit_fuzz(hexrun_image_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/hexrun_image_fuzz.cpp
    DEPS hexrun_core)
endif()
