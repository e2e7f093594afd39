# Compiles through ccache when it is installed, so that a build in any folder of any clone
# on the machine reuses what another build compiled: cmake/ccache-compile.sh keeps where the
# checkout and the build folder lie out of every compile's command line, reaching the
# checkout through the link "<build>/.velmora-source". VELMORA_CCACHE=OFF builds without it.
option(VELMORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELMORA_CCACHE_PROGRAM ccache)
if(VELMORA_CCACHE AND VELMORA_CCACHE_PROGRAM)
  get_filename_component(velmora_checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  file(CREATE_LINK "${velmora_checkout}" "${CMAKE_BINARY_DIR}/.velmora-source" SYMBOLIC)
  set(velmora_launcher bash "${CMAKE_CURRENT_LIST_DIR}/ccache-compile.sh" "${velmora_checkout}"
      "${CMAKE_BINARY_DIR}" "${VELMORA_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${velmora_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${velmora_launcher})
endif()
