# Writes OUTPUT, a C++ source holding the shipped scenarios (NAMES, in that
# order, comma-separated, from DIR/NAME.scn) with the first comment line of each as its summary.
string(REPLACE "," ";" NAMES "${NAMES}")
set(body "")
foreach(name ${NAMES})
  set(file ${DIR}/${name}.scn)
  file(READ ${file} text)
  string(REGEX MATCH "^# ([^\n]*)" summary "${text}")
  if(NOT summary)
    message(FATAL_ERROR "${file}: the first line must be '# summary'")
  endif()
  string(REPLACE "\\" "\\\\" summary "${CMAKE_MATCH_1}")
  string(REPLACE "\"" "\\\"" summary "${summary}")
  string(APPEND body "      {\"${name}\", \"${summary}\", R\"hbxtq(${text})hbxtq\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from sim/scenarios/*.scn by sim/shipped_scenarios.cmake.
#include \"simulation.h\"

namespace hbxtq_sim {

const std::vector<ShippedScenario>& shippedScenarios() {
  static const std::vector<ShippedScenario> scenarios = {
${body}  };
  return scenarios;
}

}  // namespace hbxtq_sim
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
