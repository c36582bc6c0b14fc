# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack writes no Multi-Arch field, and without one dpkg takes libhbxtq1:amd64
# for a replacement of libhbxtq1:i386: installing the one silently removes the
# other, and the host of the other architecture no longer finds its library.
# So each package gets its field here (CPACK_HBXTQ_MULTIARCH, NAME=VALUE):
#   same     libhbxtq1, libhbxtq-dev: installed once per architecture side by
#            side; what differs lies in lib/<triplet>, what they share
#            (headers, docs) is the same byte for byte
#   foreign  hbxtq-tools: one architecture at a time; its programs serve any
#            architecture's users alike
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  set(field "")
  foreach(entry IN LISTS CPACK_HBXTQ_MULTIARCH)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 value)
    if(name MATCHES "^${package}_.*\\.deb$")
      set(field ${value})
    endif()
  endforeach()
  if(NOT field)
    message(FATAL_ERROR "no Multi-Arch value for ${name}")
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  # After the Architecture line, the first one CPack writes.
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${field}\n" control
    "${control}")
  if(NOT control MATCHES "\nMulti-Arch: ${field}\n")
    message(FATAL_ERROR "${name}: no Architecture line to put Multi-Arch after")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
