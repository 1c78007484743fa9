# What `cmake --install` and `cpack` ship: the product binary, its license and its README. The
# tests, the simulated platform, the benchmarks and the fuzzers are development tools and have no
# install rule, so nothing of them reaches a prefix or a package.
include(GNUInstallDirs)

# Without a capture backend for this system there is no product to ship.
if(NOT TARGET system-audio-capture)
  return()
endif()

install(TARGETS system-audio-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian looks for a package's license at /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(SAC_PACKAGE_MAINTAINER "The system-audio-capture authors"
    CACHE STRING "Maintainer field of the Debian package (\"Name <address>\")")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The system-audio-capture authors")
set(CPACK_PACKAGE_CONTACT ${SAC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Captures the computer's audio output as mono 24 kHz PCM on stdout")
# Debian keeps description lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A command-line helper that a desktop application starts as a child process\n"
    "to hear what the computer plays: every application's sound except the parent\n"
    "application's own, as one stream of mono signed 16-bit little-endian PCM at\n"
    "24000 Hz on standard output.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# A package carries no symbol tables; debugging happens on a development build.
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
# The file is named as Debian names it (name_version_architecture.deb).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SAC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) derives the Depends line from the libraries the binary links, with
# the lowest versions that provide the symbols it uses: libpipewire and the C/C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
