# find_package(ValcoraToken) gives:
#   ValcoraToken::Host     the headers and the code behind the public classes; every host links it
#   ValcoraToken::Library  the token library, for a host that links it instead of loading it at run time
#   ValcoraToken::Headers  the headers alone, for a plug-in
include(CMakeFindDependencyMacro)
find_dependency(Threads)

include(${CMAKE_CURRENT_LIST_DIR}/ValcoraTokenTargets.cmake)
