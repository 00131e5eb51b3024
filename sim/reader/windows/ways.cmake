# It lies beside the programs, where Wine is told to look first.
set_target_properties(sim_pcsc_library PROPERTIES OUTPUT_NAME winscard PREFIX "")
target_sources(sim_pcsc_library PRIVATE windows/winscard.def)
# A copy lies alone in a folder, from where to put it beside a program that is not built here.
set(stand_in_folder ${PROJECT_BINARY_DIR}/pcsc-stand-in)
add_custom_command(TARGET sim_pcsc_library POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stand_in_folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sim_pcsc_library> ${stand_in_folder}/
    VERBATIM)

# The simulated card exists on Linux only, so this build has its reader server, and the program that keeps a
# card for a program of one's own, made by the native compiler.
include(ExternalProject)
ExternalProject_Add(sim_reader_server
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${VALCORA_NATIVE_BUILD_DIR}
    CMAKE_ARGS --log-level=WARNING -DCMAKE_CXX_FLAGS=-Og -DVALCORA_WINSCARD_STAND_IN=${stand_in_folder}/winscard.dll
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target sim_reader_server sim_card_for_wine
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

add_library(sim_reader_shared INTERFACE)
add_dependencies(sim_reader_shared sim_pcsc_library sim_reader_server)
