# It lies beside the programs, where Wine is told to look first.
set_target_properties(sim_pcsc_library PROPERTIES OUTPUT_NAME winscard PREFIX "")
target_sources(sim_pcsc_library PRIVATE windows/winscard.def)

# The simulated card exists on Linux only, so this build has its reader server made by the native compiler.
include(ExternalProject)
ExternalProject_Add(sim_reader_server
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${VALCORA_NATIVE_BUILD_DIR}
    CMAKE_ARGS --log-level=WARNING -DCMAKE_CXX_FLAGS=-Og
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target sim_reader_server
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

add_library(sim_reader_shared INTERFACE)
add_dependencies(sim_reader_shared sim_pcsc_library sim_reader_server)
