# What the Windows cross build takes from outside the compiler's own folders.
#
# JSON is headers only and comes from the build machine. Its package files are copied
# with the headers into the build folder: pointing at the originals would put the build
# machine's whole /usr/include in front of the cross compiler's headers.
set(velmora_host_headers "${CMAKE_BINARY_DIR}/host-headers")
if(NOT EXISTS "${velmora_host_headers}/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake")
  if(NOT EXISTS /usr/include/nlohmann/json.hpp OR NOT EXISTS /usr/share/cmake/nlohmann_json)
    message(FATAL_ERROR "nlohmann/json.hpp not found (package nlohmann-json3-dev)")
  endif()
  file(COPY /usr/include/nlohmann DESTINATION "${velmora_host_headers}/include")
  file(COPY /usr/share/cmake/nlohmann_json DESTINATION "${velmora_host_headers}/share/cmake")
endif()
set(nlohmann_json_DIR "${velmora_host_headers}/share/cmake/nlohmann_json" CACHE PATH "" FORCE)

# Qt, libcurl and Crypto++ built by scripts/build-windows-deps.sh, which prints the folder.
set(VELMORA_WIN_DEPS "" CACHE PATH
  "Folder of the cross-built Windows libraries (scripts/build-windows-deps.sh); empty: none")
set(VELMORA_HAVE_WIN_DEPS OFF)
if(VELMORA_WIN_DEPS)
  if(NOT EXISTS "${VELMORA_WIN_DEPS}/complete")
    message(FATAL_ERROR "${VELMORA_WIN_DEPS} is not a finished build of scripts/build-windows-deps.sh")
  endif()
  set(VELMORA_HAVE_WIN_DEPS ON)
  foreach(part qt curl cryptopp)
    list(APPEND CMAKE_FIND_ROOT_PATH "${VELMORA_WIN_DEPS}/${part}")
  endforeach()
  set(Qt5_DIR "${VELMORA_WIN_DEPS}/qt/lib/cmake/Qt5" CACHE PATH "" FORCE)
  set(CURL_INCLUDE_DIR "${VELMORA_WIN_DEPS}/curl/include" CACHE PATH "" FORCE)
  set(CURL_LIBRARY "${VELMORA_WIN_DEPS}/curl/lib/libcurl.a" CACHE FILEPATH "" FORCE)
  set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_WIN_DEPS}/cryptopp/lib/pkgconfig:${VELMORA_WIN_DEPS}/curl/lib/pkgconfig")
  # Qt's DLLs and the compiler's runtime DLLs beside them, for the tests under wine.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(INSERT CMAKE_CROSSCOMPILING_EMULATOR 1 --dll-dir "${VELMORA_WIN_DEPS}/qt/bin")
  endif()
endif()
