# Compiles probes that reach a higher folder by relative or absolute paths, through the very
# launcher each folder's library is built with: every such probe must fail on the wall, and an
# include of a folder below by the same means must compile.
# cmake -DCOMPILER=... -DVIEWS=... -DSOURCE=... -DWORK=... -DLAUNCHER_<folder>=a|b|c
#       -P check_relative_includes.cmake
set(folders system resources support platform package flash app)
# folder of the probe | include | expected: "passes" or "wall"
set(cases
  "platform|../support/text.h|passes"
  "platform|../app/application.h|wall"
  "platform|./../app/application.h|wall"
  "platform|platform/../app/application.h|wall"
  "platform|../platform/../app/application.h|wall"
  "platform|${SOURCE}/app/application.h|wall"
  "platform|../package/package_options.h|wall"
  "support|../package/auth_file.h|wall"
  "package|../flash/../app/application.h|wall")

# A tree beside the sources where each probe sits in its folder's place and the other folders are
# the real ones, so that "../x" from the probe reaches the real folder x.
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
set(failures "")
set(index 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 layer)
  list(GET fields 1 include)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  set(root ${tree}/${index})
  file(MAKE_DIRECTORY ${root}/${layer})
  foreach(folder ${folders})
    if(NOT folder STREQUAL layer)
      file(CREATE_LINK ${SOURCE}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(probe ${root}/${layer}/probe.cpp)
  file(WRITE ${probe} "#include \"${include}\"\n")
  string(REPLACE "|" ";" launcher "${LAUNCHER_${layer}}")
  execute_process(
    COMMAND ${launcher} ${COMPILER} -std=c++20 -I${VIEWS}/${layer} -MD -MT ${root}/probe.o
            -MF ${root}/probe.d -c ${probe} -o ${root}/probe.o
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "passes")
    if(NOT result EQUAL 0)
      string(APPEND failures "${layer}: #include \"${include}\" should compile:\n${output}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${layer}: #include \"${include}\" got through the wall\n")
  else()
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    if(NOT output MATCHES "read files of a folder above it")
      string(APPEND failures "${layer}: #include \"${include}\" failed otherwise:\n${output}\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "No relative or absolute include reaches a folder above")
