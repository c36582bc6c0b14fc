# Installs a program that links libHBXTQ.so, with a RUNPATH that never
# reaches the current directory and that finds the library wherever the
# prefix is.
#
# CMake's own build-tree RUNPATH for a program that installs ends in an empty
# entry ("/path/build:", room kept for its rewriting at install), and the
# dynamic loader reads an empty entry as the current directory: a build-tree
# program run as root (scripts/monitor, the NUT sandbox tests) from a folder
# of someone else's would load their libHBXTQ.so.1. So the build tree gets
# the library's folder followed by the installed RUNPATH, "$ORIGIN/" and the
# way from the program's folder to the library's (bin -> ../lib/<multiarch>,
# lib/nut -> ../<multiarch>): an entry the loader reaches only if the first
# holds no library, and the room the install's rewriting needs. Installed,
# only that second entry stays, so a program under any prefix finds its own
# library without LD_LIBRARY_PATH. Under /usr (the Debian packages) the
# RUNPATH goes: the library is in the loader's own path there, and Debian
# wants no search path of a program's own where the system's serves. A
# program installed to an absolute folder (outside the prefix) gets none
# either: no way from it to the prefix's library is known before the install.
#   hbxtq_install_program(TARGET DESTINATION)
function(hbxtq_install_program target destination)
  set(build_path "$<TARGET_FILE_DIR:HBXTQ>")
  if(IS_ABSOLUTE "${destination}")
    set(installed "\$ENV{DESTDIR}${destination}")
  else()
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}")
    file(RELATIVE_PATH to_lib "/${destination}" "/${CMAKE_INSTALL_LIBDIR}")
    set(origin_path "\$ORIGIN/${to_lib}")
    string(APPEND build_path ":${origin_path}")
  endif()
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${build_path}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT tools)
  set(file "${installed}/$<TARGET_FILE_NAME:${target}>")
  if(IS_ABSOLUTE "${destination}")
    install(CODE "file(RPATH_REMOVE FILE \"${file}\")" COMPONENT tools)
  else()
    # (\${CMAKE_INSTALL_PREFIX}: the install's prefix, not the configured one.)
    install(CODE "
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        file(RPATH_REMOVE FILE \"${file}\")
      else()
        file(RPATH_CHANGE FILE \"${file}\" OLD_RPATH \"${build_path}\" NEW_RPATH \"\\${origin_path}\")
      endif()" COMPONENT tools)
  endif()
endfunction()
