# The base64 of cmake/embed_texts.cmake, by which the report page's content
# security policy names the hashes of its script and style: RFC 4648's vectors
# (every length of the last group) and bytes at both ends of the alphabet.
#
#   cmake -P tests/build_steps/base64_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_texts.cmake)

set(failures 0)
foreach(case "=" "66=Zg==" "666f=Zm8=" "666f6f=Zm9v" "666f6f62=Zm9vYg==" "666f6f6261=Zm9vYmE="
             "666f6f626172=Zm9vYmFy" "fffefd=//79" "000000=AAAA" "fbff=+/8=")
  string(FIND "${case}" "=" split)
  string(SUBSTRING "${case}" 0 ${split} hex)
  math(EXPR split "${split} + 1")
  string(SUBSTRING "${case}" ${split} -1 expected)
  quenlar_hex_to_base64("${hex}" text)
  if(NOT text STREQUAL expected)
    message(SEND_ERROR "base64 of ${hex}: '${text}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# A SHA-256 digest as the page names it: CMake's hex digest of "abc", whose
# base64 is known.
string(SHA256 digest "abc")
quenlar_hex_to_base64("${digest}" text)
if(NOT text STREQUAL "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=")
  message(SEND_ERROR "base64 of SHA-256(abc): '${text}'")
  math(EXPR failures "${failures} + 1")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} base64 cases failed")
endif()
