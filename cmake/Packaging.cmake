# Packages, made by CPack through the package presets: a Debian package of the distro
# build with its -dbgsym package, and of a Windows build a zip with its symbols in a zip
# of their own. The version is project()'s.

# One time for all that the packaging stamps, SOURCE_DATE_EPOCH as reproducible-builds.org
# defines it: the environment's when it is set, else the last commit's, else (a source
# tree outside git) the changelog's date. CPack gives it to every member of the archives
# it makes, dpkg-deb clamps to it, and objcopy stamps it in the zip's executable.
set(ERATOSTHENES_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
if(NOT ERATOSTHENES_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(GIT_FOUND)
    # The tree may be another user's (a root build of a user's clone); only a time is read.
    execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=* log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE ERATOSTHENES_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A commit or a checkout writes HEAD's log: configuring again then takes the new time.
    execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=* rev-parse --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_log)
      get_filename_component(head_log ${head_log} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      if(EXISTS ${head_log})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${head_log})
      endif()
    endif()
  endif()
endif()
if(NOT ERATOSTHENES_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(ERATOSTHENES_SOURCE_DATE_EPOCH 1797595200) # Fri, 18 Dec 2026 12:00:00 +0000
endif()
set(CPACK_ERATOSTHENES_SOURCE_DATE_EPOCH ${ERATOSTHENES_SOURCE_DATE_EPOCH})
# The directories that an install or a package makes are rwxr-xr-x, as Debian wants them,
# whatever the umask: with the umask's 0775 (0002, a user with a group of their own), the
# packages would differ from root's.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageOptions.cmake)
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
# Before that, the binary loses its .comment section, the compilers' names, as Debian's
# strip removes it (cmake/StagedFiles.cmake).
set(CPACK_ERATOSTHENES_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StagedFiles.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)

if(WIN32)
  # The zip's executable is the build's, stripped, with a link to eratosthenes.exe.debug,
  # which holds what was stripped: its symbols and the run-times' debug information. A
  # debugger finds that file beside the executable by the link. objcopy stamps a PE
  # header with the time, or with SOURCE_DATE_EPOCH when it is set, so that the bytes are
  # the same from every build.
  set(shipped ${PROJECT_BINARY_DIR}/shipped)
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ERATOSTHENES_SOURCE_DATE_EPOCH}
              ${CMAKE_OBJCOPY})
  add_custom_command(OUTPUT ${shipped}/eratosthenes.exe ${shipped}/eratosthenes.exe.debug
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${shipped}
                     COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:eratosthenes>
                             ${shipped}/eratosthenes.exe.debug
                     COMMAND ${objcopy} --strip-all
                             --add-gnu-debuglink=${shipped}/eratosthenes.exe.debug
                             $<TARGET_FILE:eratosthenes> ${shipped}/eratosthenes.exe
                     DEPENDS eratosthenes VERBATIM)
  add_custom_target(shipped ALL DEPENDS ${shipped}/eratosthenes.exe)
  install(PROGRAMS ${shipped}/eratosthenes.exe DESTINATION . COMPONENT program)
  install(FILES ${shipped}/eratosthenes.exe.debug DESTINATION . COMPONENT symbols)

  # Two zips with the same folder in them, so that the symbols unpack beside the program:
  # eratosthenes-VERSION-win32.zip and eratosthenes-VERSION-win32-symbols.zip.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program symbols)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The readme's too, with the image base the linker gives an executable.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
    set(windows_editions 64-bit)
    set(windows_image_base 140000000)
  else()
    set(CPACK_SYSTEM_NAME win32)
    set(windows_editions "32-bit or 64-bit")
    set(windows_image_base 400000)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_ARCHIVE_PROGRAM_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-symbols)
  # CPack gives the zips' members the time, but the owner and the local time's DOS date
  # of the one who packs them: strip-nondeterminism (package strip-nondeterminism) sets
  # those as well, once CPack has made them (cmake/ArchiveMembers.cmake).
  find_program(STRIP_NONDETERMINISM_EXECUTABLE strip-nondeterminism)
  set(CPACK_ERATOSTHENES_STRIP_NONDETERMINISM ${STRIP_NONDETERMINISM_EXECUTABLE})
  list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ArchiveMembers.cmake)

  # The readme, which names the zips, and the licence, for Notepad and for "type" in a
  # console alike: ASCII with CR LF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-Windows.txt README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION . COMPONENT program)
endif()

include(CPack)
