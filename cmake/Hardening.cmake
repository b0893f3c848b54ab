# Hardening for everything built here, tests and GoogleTest included, so that the tests
# prove the hardened code.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(ERATOSTHENES_HARDEN)
  add_compile_options(-fstack-protector-strong)
  # A packager's own choice of level stands; a compiler's built-in one is replaced.
  # Level 3 also checks sizes known only at run time; it costs a little in the copies.
  set(ERATOSTHENES_FORTIFY_LEVEL 2 CACHE STRING "The level of _FORTIFY_SOURCE")
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${ERATOSTHENES_FORTIFY_LEVEL})
  endif()
  # Control-flow protection is CET on x86 and BTI with pointer authentication on ARM.
  check_cxx_compiler_flag(-fcf-protection ERATOSTHENES_HAVE_CF_PROTECTION)
  check_cxx_compiler_flag(-mbranch-protection=standard ERATOSTHENES_HAVE_BRANCH_PROTECTION)
  if(ERATOSTHENES_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  elseif(ERATOSTHENES_HAVE_BRANCH_PROTECTION)
    add_compile_options(-mbranch-protection=standard)
  endif()
endif()

if(ERATOSTHENES_PIE)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(LINKER:-z,relro,-z,now)
endif()
