# Sanitizer reports of the programs a shell test starts (sourced). A driver
# runs as nut with its output closed, so the reports go to files.
#
#   sanitizer_reports_to DIR   the programs started from now on report into DIR
#   sanitizer_reports DIR      prints the reports and succeeds if there are any

sanitizer_reports_to() {
  local tool var
  mkdir "$1"
  chown nut "$1"
  for tool in ASAN UBSAN TSAN; do
    var=${tool}_OPTIONS
    export "$var=log_path=$1/$tool${!var:+:${!var}}"
  done
}

sanitizer_reports() {
  compgen -G "$1/*" >/dev/null || return 1
  cat "$1"/*
}
