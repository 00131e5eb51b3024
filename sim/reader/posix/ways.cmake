# Exported, the program's PC/SC functions also serve a library that it loads.
target_link_options(sim_reader_in_process INTERFACE "LINKER:--export-dynamic-symbol=SCard*")

add_library(sim_server STATIC posix/server.cpp)
target_link_libraries(sim_server PUBLIC sim_reader sim_socket)

add_executable(sim_reader_server posix/server_main.cpp)
target_link_libraries(sim_reader_server PRIVATE sim_server sim_test_reader sim_reader_in_process)

# In a folder of its own, so that only the programs that ask for it find it. Those load it at their start, and a
# library that they load later finds its PC/SC library already there.
set(stand_in_folder ${PROJECT_BINARY_DIR}/pcsc-stand-in)
set_target_properties(sim_pcsc_library PROPERTIES
    OUTPUT_NAME pcsclite SOVERSION 1 LIBRARY_OUTPUT_DIRECTORY ${stand_in_folder})
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
add_reader_way(shared SOURCES posix/way_shared.cpp LIBRARIES sim_server OpenSSL::Crypto)
add_dependencies(sim_reader_shared sim_pcsc_library)
target_link_libraries(sim_reader_shared_objects PRIVATE OpenSSL::Crypto)
target_compile_definitions(sim_reader_shared_objects PRIVATE VALCORA_PCSC_STAND_IN_DIR="${stand_in_folder}")
target_link_options(sim_reader_shared INTERFACE
    "LINKER:-rpath,${stand_in_folder},--push-state,--no-as-needed,$<TARGET_FILE:sim_pcsc_library>,--pop-state")

add_executable(sim_pcscd_launcher posix/pcscd_launcher_main.cpp)
target_link_libraries(sim_pcscd_launcher PRIVATE sim_socket)
add_reader_way(pcscd SOURCES posix/way_pcscd.cpp posix/private_pcscd.cpp LIBRARIES sim_socket valcora_platform)
add_dependencies(sim_reader_pcscd sim_pcscd_launcher)
target_compile_definitions(sim_reader_pcscd_objects PRIVATE
    VALCORA_PCSCD_LAUNCHER="$<TARGET_FILE:sim_pcscd_launcher>")

# Keep a simulated card in a reader until they are stopped, for a host of one's own (docs/stand-in-reader.md):
# in a private pcscd for a Linux program, and in the shared reader for a program under Wine. The Windows build
# makes the second, and names the file of its winscard.dll.
add_executable(sim_card_in_pcscd posix/card_main.cpp)
target_link_libraries(sim_card_in_pcscd PRIVATE sim_test_reader sim_reader_pcscd)
if(VALCORA_WINSCARD_STAND_IN)
    add_executable(sim_card_for_wine posix/card_main.cpp)
    target_link_libraries(sim_card_for_wine PRIVATE sim_server sim_test_reader sim_reader_in_process)
    target_compile_definitions(sim_card_for_wine PRIVATE
        VALCORA_WINSCARD_STAND_IN="${VALCORA_WINSCARD_STAND_IN}")
endif()
