# The Debian package quenlar_VERSION_amd64.deb, made by CPack from the install
# rules with the prefix /usr:
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/packages
# Depends is computed by dpkg-shlibdeps from the libraries the shipped binaries
# really load (Debian's OpenCV 4.6 runtime, the C and C++ runtimes).

set(QUENLAR_PACKAGE_MAINTAINER "Quenlar maintainers <maintainers@quenlar.invalid>" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")
set(QUENLAR_COPYRIGHT_YEARS "2026 ${QUENLAR_VENDOR}")

configure_file(debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(debian/add_package_docs.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/add_package_docs.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QUENLAR_VENDOR})
set(CPACK_PACKAGE_CONTACT ${QUENLAR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjna-java, default-jre-headless | java-runtime-headless")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inspection of photographs of a bright disc, with a C API")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quenlar finds one large, bright disc in a photograph with OpenCV's Hough
circle transform, checks it with a white-pixel ratio, and writes a
brightened, sharpened, captioned close-up of it, a Sobel sharpness score
with a captioned disc square, or the photograph with every circle drawn on
it. Failures come back in the returned record, never as a crash.

This package holds the libraries libQuenlar and libBrinvale (a record
probe), their C headers, CMake package and pkg-config files, the
quenlar-inspect command line that runs single jobs and parallel batches
over photographs, and the JNA binding for Java hosts
(/usr/share/java/${QUENLAR_JAR_NAME}, which needs libjna-java).")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/debian/add_package_docs.cmake)
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)
