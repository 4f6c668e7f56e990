# Warnings are errors in the project's own code: its own targets, and its own sources inside the
# framework's plug-in targets. The framework's targets and sources keep their warnings as they are.
option(ZV_WERROR "Treat warnings in the project's own code as errors" ON)

# zv_werror_targets(<target>...): -Werror for each of these targets that this configuration builds.
function(zv_werror_targets)
  if(NOT ZV_WERROR)
    return()
  endif()
  foreach(_zv_target IN LISTS ARGN)
    if(TARGET ${_zv_target})
      target_compile_options(${_zv_target} PRIVATE -Werror)
    endif()
  endforeach()
endfunction()

# zv_werror_sources(<source>...): -Werror for these sources of the calling directory's targets (our
# own sources built into a target that also compiles framework sources).
function(zv_werror_sources)
  if(NOT ZV_WERROR)
    return()
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Werror)
endfunction()
