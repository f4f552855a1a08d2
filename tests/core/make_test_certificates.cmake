# Makes the update-check tests' throwaway certificates with the build machine's openssl and writes
# them as C++ string constants into OUTPUT, so that the test programs carry them: a Windows test
# run has no openssl to make them with.
#   cmake -DOPENSSL=<openssl> -DWORK_DIR=<folder> -DOUTPUT=<header> -P make_test_certificates.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# An RSA 2048 certificate <name>.pem with its key <name>.key, signed by ca.pem when SIGNED_BY_CA,
# else by itself. Valid for ten years from the build, as long as a build folder is kept.
function(make_certificate name subject alt_name signed_by_ca)
  set(command "${OPENSSL}" req -x509 -newkey rsa:2048 -nodes
              -days 3650 -subj "${subject}" -keyout "${WORK_DIR}/${name}.key"
              -out "${WORK_DIR}/${name}.pem")
  if(alt_name)
    # Schannel takes a server certificate only when it says it is one.
    list(APPEND command -addext "subjectAltName=${alt_name}" -addext extendedKeyUsage=serverAuth)
  endif()
  if(signed_by_ca)
    list(APPEND command -CA "${WORK_DIR}/ca.pem" -CAkey "${WORK_DIR}/ca.key")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the test certificate ${name}: ${error}")
  endif()
endfunction()

make_certificate(ca "/CN=CadriLumen Test CA" "" FALSE)
make_certificate(loopback "/CN=127.0.0.1" "IP:127.0.0.1" TRUE)
make_certificate(other "/CN=other.example" "DNS:other.example" TRUE)
make_certificate(self "/CN=127.0.0.1" "IP:127.0.0.1" FALSE)

set(text "// Made by make_test_certificates.cmake at build time; do not edit.\n#pragma once\n\n")
string(APPEND text "namespace cadrilumen::fixtures::pem {\n")
foreach(file ca.pem loopback.pem loopback.key other.pem other.key self.pem self.key)
  file(READ "${WORK_DIR}/${file}" content)
  string(REPLACE "." "_" constant "${file}")
  string(APPEND text "inline constexpr char ${constant}[] = R\"pem(${content})pem\";\n")
endforeach()
string(APPEND text "}  // namespace cadrilumen::fixtures::pem\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK_DIR}")
