# Run by CPack once it has installed what a package holds, before it packs it
# (CPACK_PRE_BUILD_SCRIPTS). The Debian package's binary loses its .comment section, the
# names of the compilers that built its objects, as Debian's strip removes it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_ERATOSTHENES_OBJCOPY} --remove-section=.comment ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
