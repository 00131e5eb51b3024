find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast -Wnon-virtual-dtor
    -Woverloaded-virtual -Wimplicit-fallthrough -Wno-sign-conversion -Wno-missing-field-initializers -Werror)

# Bounds checks in span, vector and array stay on in the shipped library: they are cheap next to a card
# command, and stopping is better than running past a buffer that holds a key.
add_compile_definitions(_GLIBCXX_ASSERTIONS)

if(WIN32)
    add_compile_options(-Wa,-mbig-obj)
else()
    add_compile_options(-fstack-protector-strong)
endif()

if(VALCORA_SANITIZERS)
    add_compile_options(-fsanitize=${VALCORA_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VALCORA_SANITIZERS})
endif()

find_package(Threads REQUIRED)
