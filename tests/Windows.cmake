# What only a Windows build has.

# The PE header's security flags and the version resource, as the toolchain wrote them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pe_flags HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
  set(pe_magic "PE32+")
else()
  set(pe_flags DYNAMIC_BASE NX_COMPAT)
  set(pe_magic "PE32")
endif()
add_test(NAME pe_headers
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${CMAKE_RC_COMPILER}
                 -DEXE=$<TARGET_FILE:eratosthenes> -DMAGIC=${pe_magic} "-DFLAGS=${pe_flags}"
                 -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${PROJECT_DESCRIPTION}"
                 "-DCOPYRIGHT=${ERATOSTHENES_COPYRIGHT}" -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckPe.cmake)
set_tests_properties(pe_headers PROPERTIES TIMEOUT 60)
