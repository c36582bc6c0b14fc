# Fails when a source of the framework (DIR, its tests aside) includes a
# header in quotes that is not one of the framework's own files: the
# framework serves any driver and knows nothing of the module, the library
# or the other tools.
#   cmake -DDIR=tools/nut-framework -P includes_only_its_own.cmake
file(GLOB sources RELATIVE ${DIR} ${DIR}/*.h ${DIR}/*.cpp)
set(strangers)
foreach(source ${sources})
  file(STRINGS ${DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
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
  message(FATAL_ERROR "the framework includes what is not its own:\n  ${text}")
endif()
message("${count} files, each including only the framework's own headers and the system's")
