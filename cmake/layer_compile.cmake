# The compiler launcher of a core folder: runs the compile, then reads the dependency file the
# compiler wrote and fails the compile when any file it read lies in a source folder that is not in
# the folder's view. What the compiler opened is checked, not how an include was spelled, so
# "../app/x.h", "./../app/x.h", "platform/../app/x.h" and absolute paths are all caught.
# cmake -DVIEW=<the folder's view> -DSOURCE=<source tree> -DBINARY=<build tree>
#       -P layer_compile.cmake -- <compiler> <arguments...>
cmake_policy(VERSION 3.25)
# Relative paths of the command are the build's, taken from the directory the compile runs in.
set(here "${CMAKE_CURRENT_BINARY_DIR}")
set(command "")
set(object "")
set(depfile "")
set(seen_separator FALSE)
set(next "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 1 ${last})
  set(argument "${CMAKE_ARGV${index}}")
  if(NOT seen_separator)
    if(argument STREQUAL "--")
      set(seen_separator TRUE)
    endif()
    continue()
  endif()
  list(APPEND command "${argument}")
  if(next STREQUAL "object")
    set(object "${argument}")
  elseif(next STREQUAL "depfile")
    set(depfile "${argument}")
  endif()
  set(next "")
  if(argument STREQUAL "-o")
    set(next "object")
  elseif(argument STREQUAL "-MF")
    set(next "depfile")
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "layer_compile.cmake: no compile command after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # The compiler has said why.
  message(FATAL_ERROR "")
endif()

if(depfile)
  file(REAL_PATH "${depfile}" depfile BASE_DIRECTORY "${here}")
endif()
if(object)
  file(REAL_PATH "${object}" object BASE_DIRECTORY "${here}")
endif()
if(NOT depfile OR NOT EXISTS "${depfile}")
  # Without the list of what was read the wall cannot be checked; a compile that cannot be
  # checked does not pass.
  file(REMOVE "${object}")
  message(FATAL_ERROR "layer_compile.cmake: the compile wrote no dependency file (-MF)")
endif()

file(GLOB seen RELATIVE "${VIEW}" "${VIEW}/*")
execute_process(COMMAND realpath -- "${SOURCE}" "${BINARY}" OUTPUT_VARIABLE roots)
string(REGEX REPLACE "\n$" "" roots "${roots}")
string(REPLACE "\n" ";" roots "${roots}")
list(GET roots 0 source_root)
list(GET roots 1 binary_root)

file(READ "${depfile}" dependencies)
string(REPLACE "\\\n" " " dependencies "${dependencies}")
string(REPLACE "\\ " "<blank>" dependencies "${dependencies}")
string(FIND "${dependencies}" ": " colon)
math(EXPR colon "${colon} + 2")
string(SUBSTRING "${dependencies}" ${colon} -1 dependencies)
string(REGEX REPLACE "[ \t\r\n]+" ";" dependencies "${dependencies}")

set(paths "")
foreach(dependency ${dependencies})
  string(REPLACE "<blank>" " " dependency "${dependency}")
  list(APPEND paths "${dependency}")
endforeach()
# realpath(1) resolves each link where it stands, before any ".." after it, as the compiler's open
# did; CMake's own REAL_PATH folds ".." away first and so would name a file never opened.
execute_process(COMMAND realpath -- ${paths} WORKING_DIRECTORY "${here}"
                RESULT_VARIABLE resolved OUTPUT_VARIABLE real_paths)
if(NOT resolved EQUAL 0)
  file(REMOVE "${object}")
  message(FATAL_ERROR "layer_compile.cmake: the files the compile read cannot be resolved")
endif()
string(REGEX REPLACE "\n$" "" real_paths "${real_paths}")
string(REPLACE "\n" ";" real_paths "${real_paths}")

set(violations "")
foreach(real ${real_paths})
  string(FIND "${real}/" "${binary_root}/" in_binary)
  if(in_binary EQUAL 0)
    continue()  # generated files and the views themselves
  endif()
  string(FIND "${real}" "${source_root}/" in_source)
  if(NOT in_source EQUAL 0)
    continue()  # the compiler's and the system's own headers
  endif()
  file(RELATIVE_PATH relative "${source_root}" "${real}")
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  if(NOT folder IN_LIST seen)
    list(APPEND violations "${relative}")
  endif()
endforeach()

if(violations)
  file(REMOVE "${object}")
  list(REMOVE_DUPLICATES violations)
  list(JOIN violations "\n  " listed)
  list(JOIN seen ", " allowed)
  message(FATAL_ERROR "${object} read files of a folder above it (it sees ${allowed}):\n  ${listed}")
endif()
