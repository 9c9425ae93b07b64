# Starts the program on a home whose lock another program holds (flock(1) holds it here, as a
# running program does) and expects it to be turned away at once, naming the home and how to
# give it another. Run by CTest as cmake -DPOS=... -DWORK_DIR=... -P SecondProgramOnOneHome.cmake.
foreach(variable POS WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SecondProgramOnOneHome: ${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/home)
execute_process(
  COMMAND flock ${WORK_DIR}/home/pos.lock timeout -k 5 20
          ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY MORVANTA_HOME=${WORK_DIR}/home ${POS}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
# The refusal comes before any peer starts: a program still running after 20 s (ended then by
# timeout(1), status 124) was let in.
if(status EQUAL 124 OR status MATCHES "timeout")
  message(FATAL_ERROR "A second program on the home still ran after 20 s: it was not turned away:\n${output}\n${errors}")
endif()
if(NOT status EQUAL 1)
  message(FATAL_ERROR "A second program on the home ended with ${status}, not 1:\n${output}\n${errors}")
endif()
if(NOT errors MATCHES "pos: another program uses the app's home ${WORK_DIR}/home: quit it first")
  message(FATAL_ERROR "A second program on the home did not say why it stopped:\n${errors}")
endif()
if(EXISTS ${WORK_DIR}/home/Library/Peers)
  message(FATAL_ERROR "A second program on the home started its peers there")
endif()
