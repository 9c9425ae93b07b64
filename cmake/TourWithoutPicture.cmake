# Runs the tour with one picture unreadable and expects it to stop at SCREEN, the first step
# whose screen asks for it, naming that picture. Run by CTest as
# cmake -DPOS=... -DPICTURE=name.png -DSCREEN=step-name -DWORK_DIR=... -P TourWithoutPicture.cmake.
# The resources folder named by MORVANTA_RESOURCES is searched first, so an empty file there
# stands for a picture the build did not draw.
foreach(variable POS PICTURE SCREEN WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "TourWithoutPicture: ${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/resources ${WORK_DIR}/home)
file(TOUCH ${WORK_DIR}/resources/${PICTURE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY MORVANTA_HOME=${WORK_DIR}/home
          MORVANTA_RESOURCES=${WORK_DIR}/resources ${POS} --tour ${WORK_DIR}/pictures
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "The tour passed without ${PICTURE}")
endif()
if(NOT output MATCHES "tour: missing picture ${PICTURE}")
  message(FATAL_ERROR "The tour failed without naming ${PICTURE}:\n${errors}")
endif()
# The walk ends at the screen that lacks the picture: the picture is named right after that
# screen's own, and no screen follows.
if(NOT output MATCHES "tour: [0-9][0-9]-${SCREEN}\\.png\ntour: missing picture ${PICTURE}\n")
  message(FATAL_ERROR "The tour did not name ${PICTURE} at ${SCREEN}, the first screen that lacks it")
endif()
string(FIND "${output}" "tour: missing picture ${PICTURE}" named)
string(SUBSTRING "${output}" ${named} -1 rest)
if(rest MATCHES "tour: [0-9][0-9]-")
  message(FATAL_ERROR "The tour walked on past the screen that lacks ${PICTURE}")
endif()
