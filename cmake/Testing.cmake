include(GoogleTest)

# GoogleTest is built from source so that every preset, the cross build included, gets a matching copy.
set(VALCORA_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
add_library(gtest STATIC
    ${VALCORA_GOOGLETEST_DIR}/googletest/src/gtest-all.cc)
target_include_directories(gtest
    SYSTEM PUBLIC ${VALCORA_GOOGLETEST_DIR}/googletest/include
    PRIVATE ${VALCORA_GOOGLETEST_DIR}/googletest)
target_compile_options(gtest PRIVATE -w)
target_link_libraries(gtest PUBLIC Threads::Threads)

# Under Wine the programs see this machine's files on drive Z:. Put this before a path that a test program of
# the Windows build loads a library from: the library loads none by a path without a drive.
if(WIN32)
    set(VALCORA_TEST_DRIVE Z:)
endif()

function(valcora_discover_tests program)
    gtest_discover_tests(${program} ${ARGN} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
        PROPERTIES TIMEOUT 300 LABELS ${program})
    set_property(GLOBAL APPEND PROPERTY VALCORA_TEST_PROGRAMS "${program}|${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# ctest runs each test in a process of its own, so it never meets what one test leaves behind for the next.
# <build>/whole holds a second set of tests, one for each program run whole, from the folder that ctest runs
# its tests in: `ctest --test-dir build/linux/whole`. The build's own ctest does not see them.
function(valcora_write_whole_programs)
    get_property(programs GLOBAL PROPERTY VALCORA_TEST_PROGRAMS)
    set(content "# Each test program run whole; written by cmake/Testing.cmake.\n")
    foreach(entry IN LISTS programs)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 folder)
        string(APPEND content "add_test(${program} [==[$<TARGET_FILE:${program}>]==])\n"
            "set_tests_properties(${program} PROPERTIES WORKING_DIRECTORY [==[${folder}]==] TIMEOUT 1200)\n")
    endforeach()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/whole/CTestTestfile.cmake CONTENT "${content}")
endfunction()

# The cross build's programs need Wine and a reader server, which only its own ctest sets up.
if(NOT WIN32)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL valcora_write_whole_programs)
endif()

# Builds every .cpp file below the current folder into the test program <name>, linked with the libraries
# that follow. ctest runs each test in a process of its own; for a program run whole, see docs/development.md.
function(valcora_add_tests name)
    valcora_collect_sources(sources)
    add_executable(${name} ${sources})
    # Optimising test bodies costs far more build time than it saves.
    target_compile_options(${name} PRIVATE -O0)
    target_link_libraries(${name} PRIVATE ${ARGN} test_support gtest)
    valcora_discover_tests(${name})
endfunction()

# As valcora_add_tests, for the long form of a folder's sweeps, which runs for hours: the program is built with
# VALCORA_LONG_TESTS, and its tests carry the label long and the prefix long/. Only the test preset of that
# name runs them, and make whole leaves the program out.
function(valcora_add_long_tests name)
    valcora_collect_sources(sources)
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE -O0)
    target_compile_definitions(${name} PRIVATE VALCORA_LONG_TESTS)
    target_link_libraries(${name} PRIVATE ${ARGN} test_support gtest)
    # The prefix keeps the names apart from the everyday form's.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES TEST_PREFIX long/
        PROPERTIES TIMEOUT 86400 LABELS long)
endfunction()
