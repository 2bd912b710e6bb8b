# The librarian's readers: library index and dictionary, object records.
if(TARGET oar_core)
  kit_fuzz(oar_library_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/oar_library_fuzz.cpp DEPS oar_core)
endif()
