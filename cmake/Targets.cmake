# Sets <variable> to every .cpp file below the current folder. The `windows/` and `posix/` folders count
# only for their own system.
function(valcora_collect_sources variable)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "(^|/)posix/")
    else()
        list(FILTER sources EXCLUDE REGEX "(^|/)windows/")
    endif()
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# Makes the current folder the static library valcora_<folder>, built on the layers named as arguments.
#
# Headers are included as "<folder>/name.h". Each layer has an include root of its own that holds only a
# link to its folder, so including a layer that is not below this one fails to compile.
function(valcora_add_layer)
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME layer)
    set(root ${PROJECT_BINARY_DIR}/layers/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)

    valcora_collect_sources(sources)
    add_library(valcora_${layer} STATIC ${sources})
    target_include_directories(valcora_${layer} PUBLIC $<BUILD_INTERFACE:${root}>)
    target_link_libraries(valcora_${layer} PUBLIC ${ARGN})
endfunction()

# Adds every direct sub-folder that has a CMakeLists.txt.
function(valcora_add_subdirectories)
    file(GLOB lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} */CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()
