# Shared build settings and helpers for every component.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(VELA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
if(VELA_TESTS)
  find_package(GTest REQUIRED)
endif()

# vela_test(<name> SOURCES ... [LIBS ...])
# One GoogleTest executable; each test case runs in a process of its own, so
# process-wide engine state never leaks from one case into the next.
function(vela_test name)
  if(NOT VELA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vela_testmain GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       PROPERTIES TIMEOUT 120)
endfunction()

# vela_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# Without VELA_FUZZ the target is a corpus replayer that CTest runs over every
# file of the corpus folder; with it (clang) a libFuzzer binary.
function(vela_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VELA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(VELA_TESTS)
      add_test(NAME ${name}_corpus COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
