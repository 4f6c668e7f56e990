# How the test binaries' own sources are compiled: they are compiled in every build tree (main,
# scalar, sanitizers) and spend their time in the product's libraries, which keep the build type's
# optimisation.
#   zv_test_build_targets(<target>...)
# - without optimisation (ZV_TEST_OPT_FLAGS, after the build type's flags); results do not move,
#   as every path rounds as its source says at any level (-ffp-contract=off, no fast-math);
# - with a precompiled header of the test framework and the standard headers most tests include.
set(ZV_TEST_OPT_FLAGS "-O0" CACHE STRING "Optimisation flags for the test binaries' own sources")
function(zv_test_build_targets)
  foreach(_zv_target IN LISTS ARGN)
    if(NOT TARGET ${_zv_target})
      continue()
    endif()
    target_compile_options(${_zv_target} PRIVATE ${ZV_TEST_OPT_FLAGS})
    target_precompile_headers(${_zv_target} PRIVATE
      <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
      <functional> <limits> <memory> <string> <thread> <utility> <vector>)
  endforeach()
endfunction()
