# The program carries its manifest as resource 1 of type RT_MANIFEST, byte for byte, and
# the manifest asks for administrator rights and the version 6 common controls. It also
# carries its icon, every size of app/resources/Velmora.ico.
#   cmake -DWINDRES=... -DPROGRAM=Velmora.exe -DMANIFEST=Velmora.exe.manifest -P embedded_manifest.cmake
execute_process(COMMAND "${WINDRES}" -i "${PROGRAM}" -O rc
  OUTPUT_VARIABLE resources RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${PROGRAM}")
endif()

string(REGEX MATCHALL "[^\n]*/\\* RT_MANIFEST \\*/" manifests "${resources}")
if(NOT manifests STREQUAL "1 24 /* RT_MANIFEST */")
  message(FATAL_ERROR "expected one manifest, resource 1; found: ${manifests}")
endif()

# windres writes the resource as C strings, one line each, quotes doubled.
string(REGEX MATCH "1 24 /\\* RT_MANIFEST \\*/\nBEGIN\n(.*)\nEND" block "${resources}")
string(REGEX MATCHALL "\n  \"[^\n]*\"" lines "\n${CMAKE_MATCH_1}")
set(embedded "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n  \"(.*)\"$" "\\1" line "${line}")
  string(REPLACE "\"\"" "\"" line "${line}")
  string(REPLACE "\\n" "\n" line "${line}")
  string(APPEND embedded "${line}")
endforeach()
file(READ "${MANIFEST}" expected)
if(NOT embedded STREQUAL expected)
  message(FATAL_ERROR "the embedded manifest differs from ${MANIFEST}:\n${embedded}")
endif()

foreach(needed
    "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"")
  string(FIND "${embedded}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manifest lacks ${needed}")
  endif()
endforeach()

string(REGEX MATCHALL "[^\n]*/\\* RT_GROUP_ICON \\*/" icon_groups "${resources}")
string(REGEX MATCHALL "[^\n]*/\\* RT_ICON \\*/" icons "${resources}")
list(LENGTH icons icon_count)
if(NOT icon_groups STREQUAL "\"IDI_VELMORA\" 14 /* RT_GROUP_ICON */" OR NOT icon_count EQUAL 6)
  message(FATAL_ERROR "expected the icon IDI_VELMORA in 6 sizes; found: ${icon_groups}, ${icon_count} images")
endif()
