# Compiles through ccache when it is installed. Paths under the checkout are taken relative
# and the build folder is left out of the key, so a clean clone in another folder reuses
# what an earlier build compiled. VELMORA_CCACHE=OFF builds without it.
option(VELMORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELMORA_CCACHE_PROGRAM ccache)
if(VELMORA_CCACHE AND VELMORA_CCACHE_PROGRAM)
  get_filename_component(velmora_checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(velmora_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${velmora_checkout} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G CCACHE_SLOPPINESS=pch_defines,time_macros
    ${VELMORA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${velmora_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${velmora_launcher})
endif()
