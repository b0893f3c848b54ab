# Run by CPack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS). Each is
# remade by dpkg-deb, as Debian's tooling makes a package: CPack gives the members of the
# ar archive the packer's umask for their mode (rw-rw-r-- under 0002), where dpkg-deb
# makes them rw-r--r--. dpkg-deb clamps the members' times to SOURCE_DATE_EPOCH
# (cmake/PackageOptions.cmake), and sorts them.
#
# The -dbgsym package that CPack makes beside a .deb lists its file in md5sums by the
# path it was staged at rather than the path it installs to, keeps the binary's modes for
# the symbols, gives the directories it makes the packer's umask, and has no documents.
# It is mended as debhelper makes one: md5sums by the installed paths, the symbols' file
# not executable (0644), the directories rwxr-xr-x, and /usr/share/doc/NAME-dbgsym a link
# to the documents of the package it depends on.

# mend_debug_symbols(ROOT): mends the unpacked -dbgsym package in ROOT.
function(mend_debug_symbols root)
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CHMOD_RECURSE ${root}/usr FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  set(sums "")
  foreach(file IN LISTS files)
    file(MD5 ${root}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${sums}")
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
       SYMBOLIC)
endfunction()

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/remade-root)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)
  if(package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    mend_debug_symbols(${root})
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${root} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
