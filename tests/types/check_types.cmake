# Compiles the control snippet, which must compile, and every probe in probes/, each of which must
# fail to compile on a line of its own: a value of one kind given where another kind (or a bare
# number) is wanted, or a call's answer dropped or read as a number.
# cmake -DCOMPILER=... -DSOURCE=... -P check_types.cmake
set(here ${CMAKE_CURRENT_LIST_DIR})
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${SOURCE})

execute_process(COMMAND ${COMPILER} ${flags} ${here}/control.cpp
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The control snippet does not compile:\n${errors}")
endif()

file(GLOB probes ${here}/probes/*.cpp)
list(LENGTH probes count)
if(count EQUAL 0)
  message(FATAL_ERROR "No probes in ${here}/probes")
endif()
set(failures "")
foreach(probe ${probes})
  get_filename_component(name ${probe} NAME)
  execute_process(COMMAND ${COMPILER} ${flags} ${probe}
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(result EQUAL 0)
    string(APPEND failures "${name} compiles\n")
  elseif(NOT errors MATCHES "${name}:[0-9]+:[0-9]+: error")
    string(APPEND failures "${name} fails elsewhere than on its own line:\n${errors}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "The control compiles and none of the ${count} probes does")
