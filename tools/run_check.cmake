# Runs COMMAND (words joined by |) and checks its exit code (EXPECT_EXIT zero or
# nonzero) and that its standard output (its error output with
# -DEXPECT_STREAM=stderr) matches EXPECT_REGEX.
#   cmake "-DCOMMAND=prog|arg" -DEXPECT_EXIT=zero -DEXPECT_REGEX=... -P run_check.cmake
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 100)
message("---- stdout\n${out}---- stderr\n${err}---- exit ${rc}")
if(EXPECT_EXIT STREQUAL "zero" AND NOT rc STREQUAL "0")
  message(FATAL_ERROR "expected exit code 0, got ${rc}")
endif()
if(EXPECT_EXIT STREQUAL "nonzero" AND (rc STREQUAL "0" OR NOT rc MATCHES "^[0-9]+$"))
  message(FATAL_ERROR "expected a non-zero exit code, got ${rc}")
endif()
if(EXPECT_STREAM STREQUAL "stderr")
  set(out "${err}")
endif()
if(NOT out MATCHES "${EXPECT_REGEX}")
  message(FATAL_ERROR "output does not match: ${EXPECT_REGEX}")
endif()
