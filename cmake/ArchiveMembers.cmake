# Run by CPack once it has made the zips (CPACK_POST_BUILD_SCRIPTS). CPack has given their
# members SOURCE_DATE_EPOCH as their time, but the packer's owner, and a DOS date in the
# packer's time zone; strip-nondeterminism gives every member the owner 0, the time in
# UTC, and sorts them, so that the zips are the same bytes whoever packs them, wherever.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
if(NOT CPACK_ERATOSTHENES_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism not found (package strip-nondeterminism): "
                      "the zips would carry the packer's owner and time zone")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_ERATOSTHENES_STRIP_NONDETERMINISM} --type zip
                          --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
