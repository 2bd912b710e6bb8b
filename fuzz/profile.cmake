# The profile report's reader of the target's profile data.
if(TARGET profile_core)
  kit_fuzz(profile_data_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_data_fuzz.cpp
           DEPS profile_core)
endif()
