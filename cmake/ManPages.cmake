# Manual pages, made at build time by help2man from each program's --help
# text and the page's include file docs/man/NAME.h2m (its NAME line and the
# sections --help has no room for), so the page and --help cannot disagree.
# Each page is checked by a test: every option --help lists is in the page.
find_program(HBXTQ_HELP2MAN help2man)
find_program(HBXTQ_GZIP gzip)
set(HBXTQ_MAN_PAGES "")

# hbxtq_man_page(TARGET SECTION [HELP-OPTION]): HELP-OPTION is --help unless
# the program takes another (a NUT driver answers -h).
function(hbxtq_man_page target section)
  set(help_option --help)
  if(ARGC GREATER 2)
    set(help_option ${ARGV2})
  endif()
  set(include ${PROJECT_SOURCE_DIR}/docs/man/${target}.h2m)
  if(NOT TARGET ${target} OR NOT EXISTS ${include})
    return()
  endif()
  if(NOT HBXTQ_HELP2MAN OR NOT HBXTQ_GZIP)
    message(WARNING "help2man or gzip missing: no manual page for ${target}")
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.${section})
  # help2man reads --help through cmake/man_help_reader.sh, linked under the
  # program's name (help2man names the page after the file it runs).
  set(reader ${PROJECT_BINARY_DIR}/man/bin/${target})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man/bin)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/cmake/man_help_reader.sh ${reader} SYMBOLIC)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env HBXTQ_MAN_PROGRAM=$<TARGET_FILE:${target}>
            ${HBXTQ_HELP2MAN} --no-info --no-discard-stderr --section=${section} --help-option=${help_option}
            --source=HBXTQ --version-string=${PROJECT_VERSION} --manual="HBXTQ manual"
            --include=${include} --output=${page} ${reader}
    COMMAND ${HBXTQ_GZIP} -9 -n -f ${page}
    DEPENDS ${target} ${include} ${PROJECT_SOURCE_DIR}/cmake/man_help_reader.sh
    COMMENT "Manual page ${target}(${section})"
    VERBATIM)
  add_custom_target(man-${target} ALL DEPENDS ${page}.gz)
  set(HBXTQ_MAN_PAGES ${HBXTQ_MAN_PAGES} ${page}.gz PARENT_SCOPE)
  if(HBXTQ_BUILD_TESTS)
    add_test(NAME Man.${target}.AgreesWithHelp
      COMMAND ${PROJECT_SOURCE_DIR}/tests/man/check_man_page.sh $<TARGET_FILE:${target}> ${page}.gz
              ${help_option})
  endif()
endfunction()

hbxtq_man_page(hbxtq-monitor 1)
hbxtq_man_page(hbxtq-sim 1)
# Its scenario steps and shipped scenarios, which --help has no room for,
# are written in the include file: checked against the program.
if(HBXTQ_BUILD_TESTS AND TARGET hbxtq-sim)
  add_test(NAME Man.hbxtq-sim.NamesTheProgramsSteps
    COMMAND ${PROJECT_SOURCE_DIR}/tests/man/check_sim_steps.sh $<TARGET_FILE:hbxtq-sim>
            ${PROJECT_SOURCE_DIR}/docs/man/hbxtq-sim.h2m ${PROJECT_BINARY_DIR}/man/steps-check)
endif()
hbxtq_man_page(hbxtq 8 -h)
