# Installs MinGW-w64's C++ runtime beside the DLL. Windows does not have it, and host and library must share it.

foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # As the compiler ships them, they are mostly debugging information.
    add_custom_command(OUTPUT ${name} COMMAND ${CMAKE_STRIP} -o ${name} ${file} DEPENDS ${file} VERBATIM)
    list(APPEND runtime ${CMAKE_CURRENT_BINARY_DIR}/${name})
endforeach()
add_custom_target(valcora_runtime DEPENDS ${runtime})
add_dependencies(valcora_package valcora_runtime)
install(PROGRAMS ${runtime} TYPE BIN)

# Their licences, where the compiler came from Debian.
foreach(package gcc-mingw-w64-base mingw-w64-common)
    install(FILES /usr/share/doc/${package}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/runtime-licences RENAME ${package}.txt OPTIONAL)
endforeach()
