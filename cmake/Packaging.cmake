# Packages, made by CPack through the package presets: a Debian package of the distro
# build with its -dbgsym package, and a zip of a Windows build. The version is project()'s.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The eratosthenes developers")
set(CPACK_PACKAGE_CONTACT ${ERATOSTHENES_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the primes to 1000, found by the sieve of Eratosthenes")
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that prints a Japanese title and the 168 primes from 2\n"
    "to 997, ten to a line, in Shift_JIS text with CR LF line ends, then waits\n"
    "for a line on standard input.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the shared libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The symbols and debug information go into eratosthenes-dbgsym, under
# /usr/lib/debug/.build-id, as Debian's tooling splits them. CPack strips the binary as it
# splits it, so it must be installed unstripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebugSymbolsPackage.cmake)
# The zip's executable is stripped as CPack installs it.
if(WIN32)
  set(CPACK_STRIP_FILES ON)
endif()

include(CPack)
