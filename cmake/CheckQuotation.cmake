# Fails unless the first C++ block of the Markdown file PAGE stands, to the letter, in the file SOURCE.
file(READ ${PAGE} page)
file(READ ${SOURCE} source)

if(NOT page MATCHES "```cpp\n([^`]+)```")
    message(FATAL_ERROR "${PAGE} has no C++ block")
endif()
string(FIND "${source}" "${CMAKE_MATCH_1}" position)
if(position EQUAL -1)
    message(FATAL_ERROR "The C++ block of ${PAGE} is not in ${SOURCE}")
endif()
