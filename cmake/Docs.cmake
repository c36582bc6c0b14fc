# The documentation and example configurations, on the machine under
# share/doc/PACKAGE (Debian's place for them):
#   hbxtq-tools    nut.md.gz, fleet.md.gz, monitor.md.gz, simulator.md.gz;
#                  examples/ups.conf, examples/upsmon.conf, examples/prometheus.yml
#   libhbxtq-dev   host-guide.md.gz; examples/host.cpp, examples/kiosk.cpp and
#                  examples/CMakeLists.txt, the project that builds them
# The texts are compressed with gzip -9n, as Debian does with documents of
# more than 4 kB (they all are), and the same bytes on every architecture, as
# the dev package's Multi-Arch: same needs; the examples stay plain, to copy.
# The manual pages name these paths. HBXTQ_TOOL_DOC_FILES lists the tools'
# files for packaging/tool-files.txt (cmake/InstallTools.cmake).
set(HBXTQ_TOOL_DOC_FILES "")

# hbxtq_install_docs(PACKAGE COMPONENT NAME...): docs/NAME.md, compressed.
function(hbxtq_install_docs package component)
  set(dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  set(files "")
  foreach(name ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/docs/${name}.md)
    set(packed ${PROJECT_BINARY_DIR}/doc/${package}/${name}.md.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/doc/${package}/${name}.md
      COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/doc/${package}/${name}.md
      DEPENDS ${source}
      VERBATIM)
    list(APPEND files ${packed})
    install(FILES ${packed} DESTINATION ${dir} COMPONENT ${component})
    list(APPEND HBXTQ_TOOL_DOC_FILES ${dir}/${name}.md.gz)
  endforeach()
  add_custom_target(docs-${package} ALL DEPENDS ${files})
  set(HBXTQ_TOOL_DOC_FILES ${HBXTQ_TOOL_DOC_FILES} PARENT_SCOPE)
endfunction()

hbxtq_install_docs(libhbxtq-dev dev host-guide)
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.cpp ${PROJECT_SOURCE_DIR}/examples/kiosk.cpp
  ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libhbxtq-dev/examples COMPONENT dev)
set(HBXTQ_TOOL_DOC_FILES "")  # the dev package's are not the tools'

if(TARGET hbxtq-monitor AND TARGET hbxtq-sim AND TARGET hbxtq)
  hbxtq_install_docs(hbxtq-tools tools nut fleet monitor simulator)
  set(examples ups.conf upsmon.conf prometheus.yml)
  list(TRANSFORM examples PREPEND ${PROJECT_SOURCE_DIR}/examples/config/ OUTPUT_VARIABLE sources)
  install(FILES ${sources} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hbxtq-tools/examples
    COMPONENT tools)
  foreach(name ${examples})
    list(APPEND HBXTQ_TOOL_DOC_FILES ${CMAKE_INSTALL_DATADIR}/doc/hbxtq-tools/examples/${name})
  endforeach()
endif()
