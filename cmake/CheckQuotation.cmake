# Fails unless the first block of LANGUAGE, C++ (cpp) unless given, of the Markdown file PAGE stands, to the letter,
# in the file SOURCE.
if(NOT DEFINED LANGUAGE)
    set(LANGUAGE cpp)
endif()
file(READ ${PAGE} page)
file(READ ${SOURCE} source)

if(NOT page MATCHES "```${LANGUAGE}\n([^`]+)```")
    message(FATAL_ERROR "${PAGE} has no ${LANGUAGE} block")
endif()
string(FIND "${source}" "${CMAKE_MATCH_1}" position)
if(position EQUAL -1)
    message(FATAL_ERROR "The ${LANGUAGE} block of ${PAGE} is not in ${SOURCE}")
endif()
