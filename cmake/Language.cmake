# The language and the warnings of our own code, for the main project and for the
# end-to-end suite when that is built as a project of its own.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(ERATOSTHENES_WERROR "Treat warnings in our own code as errors" OFF)

# Warnings are errors in our own targets only, never in GoogleTest's, and only when
# asked: a packager's newer compiler must not fail the build over a new warning.
function(eratosthenes_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                                           -Wsign-conversion -Wshadow -Wold-style-cast)
  if(ERATOSTHENES_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
