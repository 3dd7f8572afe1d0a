# Compares the defined dynamic symbols of LIBRARY with the global names of the version script MAP.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE exported RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" exported "${exported}")
list(SORT exported)

file(READ ${MAP} map)
string(REGEX MATCH "global:([^}]*)local:" globals "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" wanted "${CMAKE_MATCH_1}")
list(SORT wanted)

if(NOT exported STREQUAL wanted)
  message(FATAL_ERROR "exported: ${exported}\nwanted: ${wanted}")
endif()
list(LENGTH wanted count)
message(STATUS "${count} functions exported, nothing else")
