# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the build's one
# SOURCE_DATE_EPOCH (cmake/Packaging.cmake), for CPack and the tools its scripts run.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ERATOSTHENES_SOURCE_DATE_EPOCH})
