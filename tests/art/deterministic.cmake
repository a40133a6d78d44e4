# Runs gen_art twice into two fresh folders and fails unless every file is byte for byte the same.
#   cmake -DGEN_ART=... -DSOURCE_DIR=... -DWORK_DIR=... -P deterministic.cmake
foreach(var GEN_ART SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
foreach(run a b)
  file(MAKE_DIRECTORY ${WORK_DIR}/${run})
  execute_process(
    COMMAND ${GEN_ART} ${SOURCE_DIR} ${WORK_DIR}/${run} --sheet ${WORK_DIR}/${run}/contact-sheet.png
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gen_art failed (${rc}) in run ${run}")
  endif()
endforeach()

file(GLOB files RELATIVE ${WORK_DIR}/a ${WORK_DIR}/a/*)
list(LENGTH files count)
if(count LESS 25)
  message(FATAL_ERROR "expected 24 data files and the contact sheet, found ${count}: ${files}")
endif()
foreach(f ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/a/${f} ${WORK_DIR}/b/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${f} differs between two runs")
  endif()
endforeach()
message(STATUS "${count} files identical in two runs")
file(REMOVE_RECURSE ${WORK_DIR})
