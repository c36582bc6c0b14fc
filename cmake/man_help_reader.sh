#!/bin/sh
# What help2man runs, under the program's own name: the program's --help
# (HBXTQ_MAN_PROGRAM) with only its headings changed to those help2man knows,
# "Usage:" and "Options:", so they make the SYNOPSIS and OPTIONS sections.
set -e
out=$("$HBXTQ_MAN_PROGRAM" "$@")
printf '%s\n' "$out" | sed -e '1s/^usage:/Usage:/' -e 's/^options:$/\nOptions:/'
