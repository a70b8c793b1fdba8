# cmake -DSOURCE=<add-on sources> -DOUT=<folder> -DVERSION=<program version> -P BuildAddon.cmake
# Writes OUT/chromium (unpacked) and OUT/tarvex.xpi from the one source.
file(READ ${SOURCE}/manifest.json manifest)
# The add-on carries the program's version (up to four numbers, as both browsers take them).
if(VERSION)
  string(JSON manifest SET "${manifest}" version "\"${VERSION}\"")
endif()

set(chromium "${manifest}")
string(JSON chromium REMOVE "${chromium}" browser_specific_settings)
string(JSON chromium REMOVE "${chromium}" sidebar_action)
string(JSON chromium REMOVE "${chromium}" background scripts)

set(firefox "${manifest}")
string(JSON firefox REMOVE "${firefox}" key)
string(JSON firefox REMOVE "${firefox}" side_panel)
string(JSON firefox REMOVE "${firefox}" background service_worker)
# Firefox has no side panel permission; its sidebar needs none.
string(JSON count LENGTH "${firefox}" permissions)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last} 0 -1)
  string(JSON permission GET "${firefox}" permissions ${i})
  if(permission STREQUAL "sidePanel")
    string(JSON firefox REMOVE "${firefox}" permissions ${i})
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.js ${SOURCE}/*.html ${SOURCE}/*.css
     ${SOURCE}/icons/*)
foreach(browser chromium firefox)
  file(REMOVE_RECURSE ${OUT}/${browser})
  foreach(f ${files})
    get_filename_component(dir ${f} DIRECTORY)
    file(COPY ${SOURCE}/${f} DESTINATION ${OUT}/${browser}/${dir})
  endforeach()
  file(WRITE ${OUT}/${browser}/manifest.json "${${browser}}\n")
endforeach()

file(REMOVE ${OUT}/tarvex.xpi)
list(APPEND files manifest.json)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/tarvex.xpi --format=zip -- ${files}
                WORKING_DIRECTORY ${OUT}/firefox RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot make ${OUT}/tarvex.xpi")
endif()
