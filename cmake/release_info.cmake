# What every shipped file says about the release: the version (from project()),
# the product, the copyright line and the licence, and two helpers used by the
# shipped targets: a Windows version resource and a linker map, from which the
# third-party notices are made.

set(QUENLAR_PRODUCT_NAME "Quenlar")
set(QUENLAR_VENDOR "The Quenlar developers")
set(QUENLAR_COPYRIGHT "Copyright 2026 ${QUENLAR_VENDOR}")
set(QUENLAR_LICENSE_SPDX "Apache-2.0")

# The jar's Maven coordinates are QUENLAR_MAVEN_GROUP_ID:quenlar-jna. The
# groupId must be a namespace the maintainers own and the repository has
# verified (Maven Central verifies a reverse domain name by a DNS record, an
# io.github.NAME by the account NAME); set it here or with
# -DQUENLAR_MAVEN_GROUP_ID=... at configure time, and the pom, the relocation
# pom, the bundles and the bill of materials follow. QUENLAR_PROJECT_URL is
# the project's home page, which the pom gives as its url and whose git
# repository it names as its scm. The coordinates of releases up to 1.2,
# quenlar:quenlar-jna, get a relocation pom pointing to the new ones.
set(QUENLAR_MAVEN_GROUP_ID "io.github.quenlar" CACHE STRING
    "groupId of the jar's Maven coordinates: a namespace the maintainers own")
set(QUENLAR_PROJECT_URL "https://github.com/quenlar/quenlar" CACHE STRING
    "The project's home page, the pom's url; its .git repository is the pom's scm")
set(QUENLAR_MAVEN_OLD_GROUP_ID "quenlar")
if(NOT QUENLAR_MAVEN_GROUP_ID MATCHES "^[a-z][a-z0-9_-]*(\\.[a-z0-9_-]+)+$")
  message(FATAL_ERROR "QUENLAR_MAVEN_GROUP_ID '${QUENLAR_MAVEN_GROUP_ID}' is not a reverse domain "
                      "name (lower-case words joined by dots, such as org.example or io.github.name)")
endif()
if(NOT QUENLAR_PROJECT_URL MATCHES "^https://[^ ]+[^/ ]$")
  message(FATAL_ERROR "QUENLAR_PROJECT_URL '${QUENLAR_PROJECT_URL}' is not an https address without a trailing /")
endif()

# quenlar_version.h: QUENLAR_VERSION "1.0.0" and its three numbers, for
# programs that print the version. Link the interface target to include it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/quenlar_version.h.in
               ${PROJECT_BINARY_DIR}/generated/quenlar_version.h @ONLY)
add_library(quenlar_version INTERFACE)
target_include_directories(quenlar_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# Adds a VERSIONINFO resource to a Windows target (DLL or program), so that the
# file's properties show the product, the version and the licence.
function(quenlar_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QUENLAR_FILE_TYPE "VFT_APP")
    set(suffix ".exe")
  else()
    set(QUENLAR_FILE_TYPE "VFT_DLL")
    set(suffix ".dll")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(QUENLAR_FILE_DESCRIPTION "${description}")
  set(QUENLAR_INTERNAL_NAME "${output_name}")
  set(QUENLAR_ORIGINAL_FILENAME "${output_name}${suffix}")
  set(rc ${PROJECT_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# Has the linker write a map of a shipped binary into link-maps/, and lists the
# binary in link-maps/binaries.txt (file name, map, built file), so that the
# third-party notices name exactly the archives and objects linked into it.
set(QUENLAR_LINK_MAP_DIR ${PROJECT_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${QUENLAR_LINK_MAP_DIR})
function(quenlar_link_map target)
  set(map ${QUENLAR_LINK_MAP_DIR}/${target}.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  set_property(GLOBAL APPEND PROPERTY QUENLAR_SHIPPED_BINARIES
    "$<TARGET_FILE_NAME:${target}>\t${map}\t$<TARGET_FILE:${target}>")
endfunction()

# Writes link-maps/binaries.txt, one line per binary registered above, which
# the third-party notices read.
set(QUENLAR_BINARIES_LIST ${QUENLAR_LINK_MAP_DIR}/binaries.txt)
function(quenlar_write_binaries_list)
  get_property(shipped GLOBAL PROPERTY QUENLAR_SHIPPED_BINARIES)
  list(JOIN shipped "\n" shipped_lines)
  file(GENERATE OUTPUT ${QUENLAR_BINARIES_LIST} CONTENT "${shipped_lines}\n")
endfunction()

# The JNA jar, with the binding's classes and the native libraries. Only a
# build given the self-contained natives (make dist) makes the release's jar;
# an ordinary build's jar holds this build's libraries, which need Debian's
# shared OpenCV, and its name says so, so that it is not taken for the other.
if(QUENLAR_NATIVES_BUILD)
  set(QUENLAR_JAR_NAME quenlar-jna-${PROJECT_VERSION}.jar)
else()
  set(QUENLAR_JAR_NAME quenlar-jna-${PROJECT_VERSION}-system-opencv.jar)
endif()
set(QUENLAR_JAR ${PROJECT_BINARY_DIR}/${QUENLAR_JAR_NAME})

# The release's date, as CHANGELOG.md and the Debian changelog give it.
set(QUENLAR_RELEASE_DATE "2026-12-21")
set(QUENLAR_RELEASE_DATE_RFC2822 "Mon, 21 Dec 2026 00:00:00 +0000")

# SOURCE_DATE_EPOCH: the one time that every file of the release carries
# (archive members, the DLLs' headers, the manual page's date), so that two
# builds of one commit give the same bytes wherever and whenever they run. It is
# the environment's SOURCE_DATE_EPOCH when set, otherwise the time of the last
# commit. dist.sh and the jar's rules read it from the cache.
if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status
    ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    string(TIMESTAMP epoch "%s" UTC)
    message(WARNING "Neither SOURCE_DATE_EPOCH nor a git history: the release's files "
                    "carry the time of this configure run and cannot be rebuilt bit for bit")
  endif()
endif()
set(QUENLAR_RELEASE_EPOCH ${epoch} CACHE INTERNAL "SOURCE_DATE_EPOCH of the release's files" FORCE)
