#!/usr/bin/env bash
# The simulator's manual page names the scenario steps and the shipped
# scenarios the program has, in its order: --help has no room for them, so
# docs/man/hbxtq-sim.h2m writes them by hand.
#   the program's steps      what it lists when a scenario names no step
#   the page's steps         the bold words of the "Steps:" paragraph
#                            (.B, every other word of .BR, the first of .BI)
#   the shipped scenarios    --list-scenarios, against "The shipped scenarios are ..."
# usage: check_sim_steps.sh PROGRAM H2M WORK-DIR
set -euo pipefail
program=$1 page=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# ---- The steps -------------------------------------------------------------
printf '0 no-such-step\n' >"$work/probe.scn"
said=$("$program" --scenario "$work/probe.scn" 2>&1 >/dev/null) && fail "a scenario without a step was played"
listed=$(sed -n "s/.*line 1: expected a step (\(.*\)), not 'no-such-step'$/\1/p" <<<"$said")
[ -n "$listed" ] || fail "the program lists no steps: $said"
program_steps=$(sed 's/, /\n/g' <<<"$listed")

# The macro lines between "Steps:" and the paragraph's end; a quoted argument
# is one word.
page_steps=$(sed -n '/^Steps:$/,/^\.PP$/p' "$page" | awk '
  /^\.(B|BR|BI) / {
    macro = $1; rest = substr($0, length(macro) + 2); n = 0
    while (length(rest) > 0) {
      sub(/^ +/, "", rest)
      if (rest == "") break
      if (substr(rest, 1, 1) == "\"") {
        end = index(substr(rest, 2), "\""); word = substr(rest, 2, end - 1); rest = substr(rest, end + 2)
      } else {
        end = index(rest, " "); if (end == 0) end = length(rest) + 1
        word = substr(rest, 1, end - 1); rest = substr(rest, end)
      }
      n++
      bold = macro == ".B" || (macro == ".BR" && n % 2 == 1) || (macro == ".BI" && n == 1)
      if (bold && word ~ /^[a-z][a-z-]*$/) print word
    }
  }')
[ -n "$page_steps" ] || fail "$page names no steps after \"Steps:\""
if [ "$program_steps" != "$page_steps" ]; then
  echo "FAIL: the steps of $page are not the program's"
  diff <(echo "$program_steps") <(echo "$page_steps") | sed -n 's/^< /  the program has, the page not: /p; s/^> /  the page has, the program not: /p'
  exit 1
fi

# ---- The shipped scenarios -------------------------------------------------
program_scenarios=$("$program" --list-scenarios | awk '{print $1}')
page_scenarios=$(tr '\n' ' ' <"$page" | sed -n 's/.*The shipped scenarios are \([^;]*\);.*/\1/p' |
  sed -e 's/ and /, /' -e 's/, */\n/g')
if [ "$program_scenarios" != "$page_scenarios" ]; then
  echo "FAIL: the shipped scenarios of $page are not the program's"
  diff <(echo "$program_scenarios") <(echo "$page_scenarios") | sed -n 's/^< /  the program has, the page not: /p; s/^> /  the page has, the program not: /p'
  exit 1
fi
echo "$(basename "$page"): $(wc -l <<<"$page_steps") steps and $(wc -l <<<"$page_scenarios") shipped scenarios, the program's"
