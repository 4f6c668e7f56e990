# Output names and locations of both deliverables, and the CLAP target the framework's CMake lacks.
# The framework's entry symbols are renamed so that our own thin layers export the real ones.

set(_zv_entry_renames "clap_entry=dpf_clap_entry" "GetPluginFactory=dpf_GetPluginFactory")
set(_zv_bin "${CMAKE_BINARY_DIR}/bin")

# VST3 bundle
dpf__determine_vst3_package_architecture(_zv_vst3_arch)
target_sources(ZVChannelStrip-vst3 PRIVATE
  ${CMAKE_SOURCE_DIR}/plugin/DpfVstFactory.cpp)
target_compile_definitions(ZVChannelStrip-vst3 PRIVATE ${_zv_entry_renames})
target_include_directories(ZVChannelStrip-vst3 PRIVATE ${ZV_DPF_DIR}/distrho/src)
set_target_properties(ZVChannelStrip-vst3 PROPERTIES
  OUTPUT_NAME "${ZV_PRODUCT}"
  LIBRARY_OUTPUT_DIRECTORY "${_zv_bin}/${ZV_PRODUCT}.vst3/Contents/${_zv_vst3_arch}-linux/$<0:>")

# CLAP file, modelled on the framework's VST3 target and its Makefile rules for CLAP
dpf__add_module(ZVChannelStrip-clap
  ${CMAKE_SOURCE_DIR}/plugin/DpfClapEntry.cpp)
dpf__add_plugin_main(ZVChannelStrip-clap "clap")
# Once the plug-in has an editor (FILES_UI), the framework's UI main joins the CLAP file as it joins the VST3.
if(TARGET dgl-opengl)
  dpf__add_ui_main(ZVChannelStrip-clap "clap" dgl-opengl)
endif()
dpf__set_module_export_list(ZVChannelStrip-clap "clap")
target_compile_definitions(ZVChannelStrip-clap PRIVATE ${_zv_entry_renames})
target_include_directories(ZVChannelStrip-clap PRIVATE ${ZV_DPF_DIR}/distrho/src)
target_link_libraries(ZVChannelStrip-clap PRIVATE ZVChannelStrip-dsp ZVChannelStrip-ui Threads::Threads)
set_target_properties(ZVChannelStrip-clap PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/obj/clap/$<0:>"
  LIBRARY_OUTPUT_DIRECTORY "${_zv_bin}/$<0:>"
  OUTPUT_NAME "${ZV_PRODUCT}"
  PREFIX ""
  SUFFIX ".clap")

add_custom_target(zv_deliverables ALL DEPENDS ZVChannelStrip-vst3 ZVChannelStrip-clap)
set(ZV_VST3_BUNDLE "${_zv_bin}/${ZV_PRODUCT}.vst3" CACHE INTERNAL "")
set(ZV_CLAP_FILE "${_zv_bin}/${ZV_PRODUCT}.clap" CACHE INTERNAL "")

if(ZV_BUILD_TESTS)
  add_subdirectory(tests/harness)
  add_subdirectory(tests/shell)
  add_subdirectory(tests/daw)
endif()

# Our NaN guards need IEEE semantics: refuse a configuration that would compile us with fast-math.
foreach(_zv_flags CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELWITHDEBINFO CMAKE_C_FLAGS)
  if("${${_zv_flags}}" MATCHES "-ffast-math|-Ofast")
    message(FATAL_ERROR "${_zv_flags} asks for fast-math; the strip must be built with IEEE semantics")
  endif()
endforeach()
