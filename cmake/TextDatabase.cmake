# torvane_add_text_database(TARGET t OUTPUT file.db SOURCES a.txt ...)
#     builds a resource database file from its text sources with lexicon-db
#     (tools/lexicon-db) as part of the build; the target t stands for it.
#     Relative paths: sources from the current source folder, the output in
#     the current build folder.
function(torvane_add_text_database)
  cmake_parse_arguments(D "" "TARGET;OUTPUT" "SOURCES" ${ARGN})
  get_filename_component(output ${D_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(sources)
  foreach(source ${D_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${path})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND lexicon-db build ${sources} ${output}
    DEPENDS lexicon-db ${sources}
    COMMENT "Building text database ${D_OUTPUT}"
    VERBATIM)
  add_custom_target(${D_TARGET} ALL DEPENDS ${output})
endfunction()
