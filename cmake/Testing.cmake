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
endfunction()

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
