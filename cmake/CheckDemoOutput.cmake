# Runs the demo, COMMAND (a list), and fails unless what it prints stands, to the letter, as the first plain
# block of the Markdown file PAGE.
file(READ ${PAGE} page)
if(NOT page MATCHES "prints:\n\n```\n([^`]+)```")
    message(FATAL_ERROR "${PAGE} shows no output of the demo")
endif()
set(shown "${CMAKE_MATCH_1}")
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE printed RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The demo ended with ${result}")
endif()
if(NOT printed STREQUAL shown)
    message(FATAL_ERROR "The demo printed:\n${printed}\n${PAGE} shows:\n${shown}")
endif()
