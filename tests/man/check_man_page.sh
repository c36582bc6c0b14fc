#!/usr/bin/env bash
# A manual page agrees with its program: every option that `PROGRAM --help`
# lists (lines that start with two blanks and a dash) is in the page with its
# own entry, the page has its own NAME line, names installed files rather than
# the sources', and man renders it without a warning.
# usage: check_man_page.sh PROGRAM PAGE.gz [HELP-OPTION]   (default --help)
set -euo pipefail
program=$1 page=$2 help_option=${3:---help}
[ -s "$page" ] || { echo "FAIL: no page $page"; exit 1; }

help=$("$program" "$help_option")
# The page as plain words: roff's \- is a dash, font changes are dropped.
text=$(zcat "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(aq/'"'"'/g')

options=$(sed -n 's/^  \(-[^ ].*\)$/\1/p' <<<"$help" | sed 's/   *.*$//' |
  grep -o -- '-[-A-Za-z0-9]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: $program $help_option lists no options"; exit 1; }
missing=0
for option in $options; do
  grep -qF -- "$option" <<<"$text" || { echo "FAIL: $option is in $help_option, not in $page"; missing=1; }
done

# help2man parts an option from its text at two blanks; with one between them
# it runs the two together into a hanging paragraph (.HP) instead of a tagged one.
if grep -q '^\.HP' <<<"$text"; then
  echo "FAIL: $page runs an option into its text (one blank between them in $help_option):"
  grep -A1 '^\.HP' <<<"$text" | grep -v '^\.HP'; missing=1
fi

# The page sends its reader to what is installed, not to a source tree.
if grep -qi 'in the sources\|docs/[a-z-]*\.md' <<<"$text"; then
  echo "FAIL: $page names a file of the sources:"; grep -i 'in the sources\|docs/[a-z-]*\.md' <<<"$text"
  missing=1
fi

if grep -A1 '^\.SH NAME' <<<"$text" | grep -q 'manual page for'; then
  echo "FAIL: $page has help2man's stand-in NAME line"; missing=1
fi

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || { echo "FAIL: man warns about $page:"; echo "$warnings"; missing=1; }

[ "$missing" -eq 0 ] || exit 1
echo "$(basename "$page"): $(wc -w <<<"$options") options, all documented"
