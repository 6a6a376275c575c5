# Shared build settings and helpers for every component.

# Output folders. build/bin holds the product alone, laid out as it runs in
# the build tree: programs and libraries side by side, finding each other
# there. What is not the product builds beside it, each kind in a folder of
# its own, so that build/bin shows what an install ships.
set(VELA_PRODUCT_DIR ${CMAKE_BINARY_DIR}/bin)
set(VELA_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
set(VELA_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz-targets)
set(VELA_BENCH_DIR ${CMAKE_BINARY_DIR}/benchmarks)
set(VELA_SIM_DIR ${CMAKE_BINARY_DIR}/simulators)
set(VELA_TOOL_DIR ${CMAKE_BINARY_DIR}/tools)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VELA_PRODUCT_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${VELA_PRODUCT_DIR})
set(CMAKE_BUILD_RPATH "$ORIGIN")

# The installed layout: programs in bin/, the suite's shared libraries in
# lib/. A program finds its libraries in ../lib from its own folder, both
# through its RUNPATH and where it loads one at run time.
set(VELA_PACKAGE_NAME velasuite)
set(VELA_INSTALL_BINDIR bin)
set(VELA_INSTALL_LIBDIR lib)
set(VELA_INSTALL_DOCDIR share/doc/${VELA_PACKAGE_NAME})
file(RELATIVE_PATH VELA_LIBDIR_FROM_BINDIR /${VELA_INSTALL_BINDIR} /${VELA_INSTALL_LIBDIR})

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# The tree builds without a warning in g++ and in clang; CI keeps it so by
# making every warning an error. Third-party headers (GoogleTest, Qt, Google
# Benchmark) come in as system headers and are not held to this.
if(VELA_WERROR)
  add_compile_options(-Werror)
endif()

if(VELA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELA_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz.sh does)")
  endif()
  # libFuzzer steers by the edges of the code under test, so every library a
  # target links carries the coverage hooks, not only the harness; and the
  # sanitizers watch that code too.
  set(VELA_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # g++'s flow analysis runs over the sanitizers' instrumentation and then
  # reports reads of uninitialised values that are not there (inside the
  # standard library's regex code, for one); the build without sanitizers
  # keeps the warning, so nothing real goes unseen.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Linker options of a shared library that must not leave a symbol
# unresolved. clang links its sanitizer runtimes into programs only, so a
# sanitized shared library has the runtime's symbols open until a program
# loads it; there the check is left to the program's link.
set(VELA_NO_UNDEFINED -Wl,--no-undefined)
if(VELA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VELA_NO_UNDEFINED "")
endif()

find_package(Threads REQUIRED)
if(VELA_TESTS)
  find_package(GTest REQUIRED)
endif()

# vela_test(<name> SOURCES ... [LIBS ...])
# One GoogleTest executable in build/tests (a test that needs a stand-in
# library beside it moves on to a folder of build/test-doubles); each test
# case runs in a process of its own, so process-wide engine state never
# leaks from one case into the next.
function(vela_test name)
  if(NOT VELA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vela_testmain GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELA_TEST_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${VELA_TEST_DIR}
                       PROPERTIES TIMEOUT 120)
endfunction()

# vela_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# Without VELA_FUZZ the target is a corpus replayer that CTest runs over every
# file of the corpus folder; with it (clang) a libFuzzer binary. Either way
# it builds into build/fuzz-targets.
# Every target is also listed in <build>/fuzz_targets.txt ("name corpus" per
# line), from which scripts/fuzz.sh takes what to run.
function(vela_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VELA_FUZZ_TARGETS "${name} ${F_CORPUS}")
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
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/include)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELA_FUZZ_DIR})
endfunction()

# Writes the list of fuzz targets once every component has added its own.
function(vela_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY VELA_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${text}\n")
endfunction()

# vela_products(<target>...)
# The deliverables: they build into build/bin and are all that an install
# ships. Programs go to bin/ and find the suite's libraries in ../lib;
# libraries go to lib/ and find each other beside themselves. The names of
# their files are listed in <build>/product_files.txt, against which
# scripts/check_install.sh holds an install.
function(vela_products)
  set(names "")
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELA_PRODUCT_DIR}
                            INSTALL_RPATH "$ORIGIN/${VELA_LIBDIR_FROM_BINDIR}")
      install(TARGETS ${target} RUNTIME DESTINATION ${VELA_INSTALL_BINDIR})
    else()
      set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VELA_PRODUCT_DIR}
                            INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${VELA_INSTALL_LIBDIR})
    endif()
    list(APPEND names "$<TARGET_FILE_NAME:${target}>")
  endforeach()
  list(JOIN names "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/product_files.txt CONTENT "${text}\n")
  vela_keep_product_folder(${PROJECT_SOURCE_DIR} "${ARGN}")
endfunction()

# Nothing but the product builds into build/bin: a program or library that
# is none of it and would land there stops the configuration. A program that
# an older tree built into build/bin is removed from there, so that nobody
# runs that stale copy in place of the one built now.
function(vela_keep_product_folder dir products)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target IN_LIST products)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
      get_target_property(file ${target} OUTPUT_NAME)
      if(NOT file)
        set(file ${target})
      endif()
      file(REMOVE ${VELA_PRODUCT_DIR}/${file})
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(folder STREQUAL VELA_PRODUCT_DIR)
      message(FATAL_ERROR "${target} is no part of the product but builds into ${VELA_PRODUCT_DIR}: "
                          "build it with vela_test or vela_fuzz, or give it an output folder of its kind")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vela_keep_product_folder(${sub} "${products}")
  endforeach()
endfunction()
