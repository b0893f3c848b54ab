# The end-to-end suite drives the program from outside, so it is built for the host:
# natively as a folder of this build, in a cross build as a project of its own, with
# the host's compiler and GoogleTest, and built every time so that it is never out of
# date. It runs the program through the program's emulator, each case under Wine in the
# tests' session.
set(end_to_end_folder ${CMAKE_CURRENT_BINARY_DIR}/e2e)
if(WIN32)
  set(target_options --windows)
endif()
set(end_to_end_arguments ${target_options} --nm ${CMAKE_NM} --
                         $<TARGET_PROPERTY:eratosthenes,CROSSCOMPILING_EMULATOR>
                         $<TARGET_FILE:eratosthenes>)
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  ExternalProject_Add(end_to_end_tests
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e
    BINARY_DIR ${end_to_end_folder}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DERATOSTHENES_WERROR=${ERATOSTHENES_WERROR}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${end_to_end_folder}/end_to_end_tests
    INSTALL_COMMAND "")
  eratosthenes_suite_tests(e2e ${end_to_end_folder}/end_to_end_tests TIMEOUT 180
    RUN_WITH ${target_session} ARGUMENTS ${end_to_end_arguments} FIXTURES ${target_fixtures})
else()
  add_subdirectory(e2e ${end_to_end_folder})
  eratosthenes_discover_tests(end_to_end_tests e2e TIMEOUT 180 ARGUMENTS ${end_to_end_arguments})
endif()
