# The ways in which a program can reach the simulated card (see docs/stand-in-reader.md):
#   in_process  the program holds the service; the fastest
#   shared      a reader server and a stand-in for the PC/SC library; several processes, and Wine
#   pcscd       a private copy of the real service; Linux only

# Where the Windows build keeps the Linux programs that it needs.
set(VALCORA_NATIVE_BUILD_DIR ${PROJECT_BINARY_DIR}/native)

# Has the program <target> reach its sim::TestReader in the given way.
function(valcora_use_reader target way)
    target_link_libraries(${target} PRIVATE sim_test_reader sim_reader_${way})
    if(WIN32)
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
            ${VALCORA_NATIVE_BUILD_DIR}/bin/sim_reader_server ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
endfunction()

# As valcora_add_tests, but makes one program <name>_<way> for each way, from one set of objects:
#   valcora_add_reader_tests(login_tests WAYS in_process shared pcscd LIBRARIES valcora_token)
# The Windows build has only the shared way, and leaves the others out.
function(valcora_add_reader_tests name)
    cmake_parse_arguments(ARG "" "" "WAYS;LIBRARIES" ${ARGN})
    if(WIN32)
        list(FILTER ARG_WAYS INCLUDE REGEX "^shared$")
    endif()
    if(NOT ARG_WAYS)
        return()
    endif()
    valcora_collect_sources(sources)
    add_library(${name}_objects OBJECT ${sources})
    target_compile_options(${name}_objects PRIVATE -O0)
    target_link_libraries(${name}_objects PUBLIC ${ARG_LIBRARIES} sim_test_reader test_support gtest)
    add_custom_target(${name})
    foreach(way IN LISTS ARG_WAYS)
        add_executable(${name}_${way})
        target_link_libraries(${name}_${way} PRIVATE ${name}_objects)
        valcora_use_reader(${name}_${way} ${way})
        valcora_discover_tests(${name}_${way} TEST_SUFFIX /${way})
        add_dependencies(${name} ${name}_${way})
    endforeach()
endfunction()
