# Where the programs and the manual pages go under the prefix (the shipped
# scenarios: sim/CMakeLists.txt; the NUT driver: tools/nut-driver). Every rule waits for its
# program to exist, so a build without the tools (HBXTQ_BUILD_TOOLS=OFF)
# installs the library alone.
#   bin/hbxtq-monitor, bin/hbxtq-sim
#   ${HBXTQ_NUT_DRIVERDIR}/hbxtq                (NUT looks for its drivers there)
#   share/hbxtq/scenarios/NAME.scn
#   share/hbxtq/prometheus/hbxtq-alerts.yml      (the alert rules; tools/prometheus)
#   share/man/man1/hbxtq-monitor.1.gz, hbxtq-sim.1.gz; share/man/man8/hbxtq.8.gz
#   share/doc/hbxtq-tools/*.md.gz, examples/*    (the documents; cmake/Docs.cmake)
# What the rules below install, relative to the prefix, one per line in
# packaging/tool-files.txt of the build folder: the install and package tests
# look for each.
set(HBXTQ_TOOL_FILES "")

foreach(program hbxtq-monitor hbxtq-sim)
  if(TARGET ${program})
    hbxtq_install_program(${program} ${CMAKE_INSTALL_BINDIR})
    list(APPEND HBXTQ_TOOL_FILES ${CMAKE_INSTALL_BINDIR}/${program})
  endif()
endforeach()

# tools/nut-driver/CMakeLists.txt installs the driver; it is listed here.
if(TARGET hbxtq)
  list(APPEND HBXTQ_TOOL_FILES ${HBXTQ_NUT_DRIVERDIR}/hbxtq)
endif()

# sim/CMakeLists.txt installs the shipped scenarios; they are listed here,
# from the same list of names.
if(TARGET hbxtq-sim)
  get_directory_property(scenarios DIRECTORY ${PROJECT_SOURCE_DIR}/sim DEFINITION HBXTQ_SCENARIOS)
  foreach(name ${scenarios})
    list(APPEND HBXTQ_TOOL_FILES ${CMAKE_INSTALL_DATADIR}/hbxtq/scenarios/${name}.scn)
  endforeach()
endif()

# tools/prometheus/CMakeLists.txt installs the alert rules; they are listed here.
if(TARGET hbxtq-monitor)
  list(APPEND HBXTQ_TOOL_FILES ${CMAKE_INSTALL_DATADIR}/hbxtq/prometheus/hbxtq-alerts.yml)
endif()

foreach(page ${HBXTQ_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([0-9])\\.gz$" "\\1" section ${name})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT tools)
  list(APPEND HBXTQ_TOOL_FILES ${CMAKE_INSTALL_MANDIR}/man${section}/${name})
endforeach()

# cmake/Docs.cmake installs the documents and examples; they are listed here.
list(APPEND HBXTQ_TOOL_FILES ${HBXTQ_TOOL_DOC_FILES})

list(JOIN HBXTQ_TOOL_FILES "\n" tool_files)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/tool-files.txt "${tool_files}\n")
