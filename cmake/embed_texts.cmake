# Text files compiled into a program as C strings, each with the SHA-256 of its
# bytes in base64: the form in which a page's content security policy admits an
# inline script or style ('sha256-<base64>'). Both are made at build time, so
# the files can be edited, checked and tested as what they are.
#
# Included, it defines
#
#   quenlar_embed_texts(<target> HEADER <header> NAMESPACE <namespace>
#                       TEXTS <name>=<file>...)
#
# which adds to <target> a generated source defining, in <namespace>, for each
# <name>:
#   const char <name>[];      the bytes of <file>, then a NUL
#   const char <name>Hash[];  "sha256-" and the base64 of the SHA-256 of those bytes
# as <header> (found on the target's include path) declares them. The source is
# made again whenever a file changes.
#
# Run as a script (cmake -P), it writes that source:
#   cmake -DOUTPUT=<source> -DHEADER=<header> -DNAMESPACE=<namespace>
#         "-DTEXTS=<name>=<file>;..." -P embed_texts.cmake

# Standard base64 (RFC 4648, with padding) of the bytes that the hexadecimal
# digits `hex` spell.
function(quenlar_hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(text "")
  set(at 0)
  while(at LESS length)
    # Three bytes (six digits) make four letters; a last group of one or two
    # bytes makes two or three, and '=' pads to four.
    math(EXPR digits "${length} - ${at}")
    if(digits GREATER 6)
      set(digits 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${digits} group)
    math(EXPR at "${at} + ${digits}")
    math(EXPR value "0x${group} << (4 * (6 - ${digits}))")
    math(EXPR letters "${digits} / 2 + 1")
    foreach(shift 18 12 6 0)
      if(letters GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 letter)
        string(APPEND text "${letter}")
        math(EXPR letters "${letters} - 1")
      else()
        string(APPEND text "=")
      endif()
    endforeach()
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quenlar_embed_texts target)
  cmake_parse_arguments(PARSE_ARGV 1 embed "" "HEADER;NAMESPACE" "TEXTS")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded_texts.cpp)
  set(files "")
  foreach(text IN LISTS embed_TEXTS)
    string(REGEX REPLACE "^[^=]*=" "" file "${text}")
    list(APPEND files "${file}")
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DHEADER=${embed_HEADER}
            -DNAMESPACE=${embed_NAMESPACE} "-DTEXTS=${embed_TEXTS}" -P ${QUENLAR_EMBED_TEXTS_SCRIPT}
    DEPENDS ${files} ${QUENLAR_EMBED_TEXTS_SCRIPT}
    COMMENT "Embedding the texts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

set(QUENLAR_EMBED_TEXTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(source "// Made by cmake/embed_texts.cmake at build time; edit the files it names.\n")
  string(APPEND source "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
  foreach(text IN LISTS TEXTS)
    string(REGEX MATCH "^[^=]*" name "${text}")
    string(REGEX REPLACE "^[^=]*=" "" file "${text}")
    get_filename_component(file_name "${file}" NAME)
    file(READ "${file}" bytes HEX)
    # Sixteen characters a line.
    string(REGEX REPLACE "(................................)" "\\1\n    " bytes "${bytes}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," characters "${bytes}")
    file(SHA256 "${file}" digest)
    quenlar_hex_to_base64("${digest}" hash)
    string(APPEND source "\n// ${file_name}\nconst char ${name}[] = {\n    ${characters}'\\0'};\n"
                         "const char ${name}Hash[] = \"sha256-${hash}\";\n")
  endforeach()
  string(APPEND source "\n}  // namespace ${NAMESPACE}\n")
  file(WRITE "${OUTPUT}" "${source}")
endif()
