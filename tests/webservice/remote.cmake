# Tests built for Windows drive the Linux stand-in program over its control channel; a
# ctest fixture starts it before them and stops it after.
set(VELMORA_HOST_WEBSERVICE "" CACHE FILEPATH
  "The build machine's velmora_webservice program, for the Windows service tests")
if(NOT VELMORA_HOST_WEBSERVICE)
  message(STATUS "VELMORA_HOST_WEBSERVICE not given: the service tests are not built")
  return()
endif()

set(control_dir "${CMAKE_CURRENT_BINARY_DIR}/control")
add_library(velmora_webservice STATIC
  control/control_wire.cpp
  src/http_exchange.cpp
  src/shared_test_keys.cpp
  remote/control_client.cpp
  remote/service_crypto.cpp
  remote/stand_in_service.cpp
)
# Its own stand_in_service.h comes before the Linux one.
target_include_directories(velmora_webservice PUBLIC remote/include include)
target_compile_definitions(velmora_webservice PRIVATE
  "VELMORA_WEBSERVICE_CONTROL_PORT_FILE=\"${control_dir}/port\"")
target_link_libraries(velmora_webservice PUBLIC nlohmann_json::nlohmann_json PRIVATE ws2_32)

set(control_script "${CMAKE_CURRENT_SOURCE_DIR}/control/control.sh")
add_test(NAME webservice_control_start
  COMMAND sh "${control_script}" start "${control_dir}" "${VELMORA_HOST_WEBSERVICE}")
add_test(NAME webservice_control_stop COMMAND sh "${control_script}" stop "${control_dir}")
set_tests_properties(webservice_control_start PROPERTIES FIXTURES_SETUP webservice_control)
set_tests_properties(webservice_control_stop PROPERTIES FIXTURES_CLEANUP webservice_control)
set(VELMORA_WEBSERVICE_FIXTURE webservice_control PARENT_SCOPE)
