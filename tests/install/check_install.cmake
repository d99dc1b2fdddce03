# cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_ASSETS=... -P check_install.cmake
file(REMOVE_RECURSE ${WORK})
set(first ${WORK}/first)
set(prefix ${WORK}/moved)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${first}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()
# Prefix-relative: the game keeps working once the prefix is moved.
file(RENAME ${first} ${prefix})

foreach(f bin/brask share/brask/assets/project.json share/brask/assets/scenes/range.json
    share/applications/brask.desktop share/icons/hicolor/64x64/apps/brask.png
    share/icons/hicolor/128x128/apps/brask.png)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
file(READ ${prefix}/share/applications/brask.desktop desktop)
foreach(line "Exec=brask" "Icon=brask" "Type=Application")
  string(FIND "${desktop}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "brask.desktop has no ${line}")
  endif()
endforeach()

# Run with no asset folder named anywhere.
set(ENV{BRASK_ASSETS} "")
set(run ${CMAKE_COMMAND} -E env --unset=BRASK_ASSETS ${prefix}/bin/brask)
set(dirs --config-dir ${WORK}/config --data-dir ${WORK}/data)
execute_process(COMMAND ${run} --check-assets RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed brask --check-assets failed (${rc}):\n${out}")
endif()
execute_process(COMMAND ${run} --headless --scene range --max-time 1 --report - ${dirs}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"scene\": \"range\"" OR NOT out MATCHES "\"game_time\": 1")
  message(FATAL_ERROR "installed brask's 1 s range failed (${rc}):\n${out}\n${err}")
endif()

# And it reads the prefix's assets, not the source tree's: a broken
# installed project file must be what it reports.
file(WRITE ${prefix}/share/brask/assets/project.json "{ broken")
execute_process(COMMAND ${run} --check-assets RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "${prefix}/share/brask/assets/project.json" at)
if(rc EQUAL 0 OR at LESS 0)
  message(FATAL_ERROR "installed brask did not read the prefix's own assets (${rc}):\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
