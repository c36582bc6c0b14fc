# Installs a program that links libHBXTQ.so, with a RUNPATH that never
# reaches the current directory.
#
# CMake's own build-tree RUNPATH for a program that installs ends in an empty
# entry ("/path/build:", room kept for its rewriting at install), and the
# dynamic loader reads an empty entry as the current directory: a build-tree
# program run as root (scripts/monitor, the NUT sandbox tests) from a folder
# of someone else's would load their libHBXTQ.so.1. So the build tree gets
# exactly the library's folder, and the installed copy no RUNPATH at all (the
# library is in the system's library path).
#   hbxtq_install_program(TARGET DESTINATION)
function(hbxtq_install_program target destination)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$<TARGET_FILE_DIR:HBXTQ>")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT tools)
  if(IS_ABSOLUTE "${destination}")
    set(installed "\$ENV{DESTDIR}${destination}")
  else()
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  install(CODE "file(RPATH_REMOVE FILE \"${installed}/$<TARGET_FILE_NAME:${target}>\")"
    COMPONENT tools)
endfunction()
