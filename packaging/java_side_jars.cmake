# The jars that Maven repositories ask for beside quenlar-jna-VERSION.jar, in
# the build folder: quenlar-jna-VERSION-sources.jar (the binding's sources) and
# quenlar-jna-VERSION-javadoc.jar (its API documentation, made by javadoc).
# Each holds a manifest and the licence, and is packed like the jar itself.

get_filename_component(java_bin ${Java_JAVAC_EXECUTABLE} DIRECTORY)
find_program(QUENLAR_JAVADOC javadoc HINTS ${java_bin})
if(NOT QUENLAR_JAVADOC)
  message(FATAL_ERROR "javadoc, which makes the javadoc jar, is not beside ${Java_JAVAC_EXECUTABLE}")
endif()

set(side_manifest ${CMAKE_CURRENT_BINARY_DIR}/side-jars/MANIFEST.MF)
file(CONFIGURE OUTPUT ${side_manifest} @ONLY CONTENT "Manifest-Version: 1.0
Implementation-Title: quenlar-jna
Implementation-Version: @PROJECT_VERSION@
Implementation-Vendor: @QUENLAR_VENDOR@
SPDX-License-Identifier: @QUENLAR_LICENSE_SPDX@
")

set(QUENLAR_SOURCES_JAR ${PROJECT_BINARY_DIR}/quenlar-jna-${PROJECT_VERSION}-sources.jar)
set(QUENLAR_JAVADOC_JAR ${PROJECT_BINARY_DIR}/quenlar-jna-${PROJECT_VERSION}-javadoc.jar)
set(sources_root ${CMAKE_CURRENT_BINARY_DIR}/side-jars/sources)
set(javadoc_root ${CMAKE_CURRENT_BINARY_DIR}/side-jars/javadoc)
set(side_meta_inf
  COMMAND ${CMAKE_COMMAND} -E copy ${side_manifest} ${PROJECT_SOURCE_DIR}/LICENSE)

add_custom_command(
  OUTPUT ${QUENLAR_SOURCES_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${sources_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sources_root}/META-INF ${sources_root}/quenlar
  COMMAND ${CMAKE_COMMAND} -E copy ${QUENLAR_JAVA_SOURCES} ${sources_root}/quenlar/
  ${side_meta_inf} ${sources_root}/META-INF/
  COMMAND ${QUENLAR_PACK_JAR} ${QUENLAR_SOURCES_JAR} ${sources_root}
  DEPENDS ${QUENLAR_JAVA_SOURCES} ${side_manifest} ${PROJECT_SOURCE_DIR}/LICENSE
          ${QUENLAR_PACK_ZIP_SCRIPT}
  COMMENT "Packing the binding's sources jar"
  VERBATIM)

# English whatever the build machine's locale, and without javadoc's time stamp.
add_custom_command(
  OUTPUT ${QUENLAR_JAVADOC_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${javadoc_root}
  COMMAND ${QUENLAR_JAVADOC} -quiet -notimestamp -locale en_US --release 17 -Xdoclint:all -Werror
          -encoding UTF-8 -docencoding UTF-8 -charset UTF-8 -cp ${QUENLAR_JNA_JAR}
          -doctitle "Quenlar JNA binding ${PROJECT_VERSION}"
          -windowtitle "Quenlar JNA binding ${PROJECT_VERSION}"
          -d ${javadoc_root} ${QUENLAR_JAVA_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${javadoc_root}/META-INF
  ${side_meta_inf} ${javadoc_root}/META-INF/
  COMMAND ${QUENLAR_PACK_JAR} ${QUENLAR_JAVADOC_JAR} ${javadoc_root}
  DEPENDS ${QUENLAR_JAVA_SOURCES} ${side_manifest} ${PROJECT_SOURCE_DIR}/LICENSE
          ${QUENLAR_PACK_ZIP_SCRIPT}
  COMMENT "Writing the binding's API documentation into its javadoc jar"
  VERBATIM)
add_custom_target(quenlar_side_jars ALL DEPENDS ${QUENLAR_SOURCES_JAR} ${QUENLAR_JAVADOC_JAR})
