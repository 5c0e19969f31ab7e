# Runs one check on a build setting: cmake -DKIND=key|subst|perm -DVALUE=... -P this file; or,
# with -DKIND=sample -DVALUE=KEY/SUBST/PERM, says whether those three settings are the sample
# configuration's.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/settings.cmake)
# A semicolon cannot cross the test's command line as it is; the cases write it <sc>.
string(REPLACE "<sc>" ";" VALUE "${VALUE}")
if(KIND STREQUAL "sample")
    string(REPLACE "/" ";" settings "${VALUE}")
    list(GET settings 0 TEST_KEY)
    list(GET settings 1 TEST_SUBST)
    list(GET settings 2 TEST_PERM)
    spn_settings_are_sample(TEST sample)
    message(STATUS "sample: ${sample}")
    return()
elseif(KIND STREQUAL "key")
    spn_check_key(TEST_KEY "${VALUE}")
elseif(KIND STREQUAL "subst")
    spn_check_table(TEST_SUBST "${VALUE}" 16)
else()
    spn_check_table(TEST_PERM "${VALUE}" 8)
endif()
message(STATUS "accepted")
