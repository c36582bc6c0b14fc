# Fails when a source of DIR (its tests aside) includes a header in quotes
# that is none of these: DIR's own files; a shared helper's, "NAME/FILE.h"
# for a folder NAME of HELPERS; with PUBLIC, the library's public headers
# (a file below PUBLIC). A room that serves others without knowing them (the
# NUT framework, the simulator) keeps to its own and to what lies below it.
#   cmake -DDIR=sim -DHELPERS=helpers [-DPUBLIC=include] -DROOM="the simulator"
#         -P includes_only_its_own.cmake
cmake_minimum_required(VERSION 3.16)
file(GLOB sources RELATIVE ${DIR} ${DIR}/*.h ${DIR}/*.cpp)
file(GLOB helpers RELATIVE ${HELPERS} ${HELPERS}/*)
set(strangers)
foreach(source ${sources})
  file(STRINGS ${DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "^([a-z_-]+)/[a-z_]+\\.h$" AND CMAKE_MATCH_1 IN_LIST helpers
         AND EXISTS ${HELPERS}/${header})
        continue()
      endif()
      if(PUBLIC AND NOT header MATCHES "\\.\\." AND EXISTS ${PUBLIC}/${header})
        continue()
      endif()
      if(header MATCHES "/" OR NOT EXISTS ${DIR}/${header})
        list(APPEND strangers "${source}: ${header}")
      endif()
    elseif(NOT line MATCHES "<[a-z0-9_/.]+>")
      list(APPEND strangers "${source}: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources in ${DIR}")
endif()
if(strangers)
  list(JOIN strangers "\n  " text)
  message(FATAL_ERROR "${ROOM} includes what is not its own:\n  ${text}")
endif()
message("${ROOM}: ${count} files, none including a header of a room beside or above it")
