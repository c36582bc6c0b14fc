#!/usr/bin/env bash
# Every file the installed documents point at is installed: an operator who
# reads /usr/share/doc/PACKAGE/NAME.md.gz is sent to no file the packages
# lack. A reference is a path of the source tree's layout (`tools/...`,
# `docs/NAME.md`, `examples/kiosk.cpp`), one of the packages' own folders
# (/usr/share/doc/..., /usr/share/hbxtq/..., /usr/include/HBXTQ...) or a
# Markdown link. Where it lands:
#   docs/NAME.md              NAME.md.gz in any package's doc folder
#   include/PATH              /usr/include/PATH
#   other relative paths      beside the document (examples/ of its package)
#   /usr/...                  as it says
# A path that lands on nothing is named in a paragraph that says it is in
# the source tree, or it fails.
# usage: check_doc_paths.sh ROOT SOURCE-DIR (ROOT: where the packages are unpacked)
set -euo pipefail
root=$1 src=$2
# The source tree's top folders: what a path of its layout starts with.
tops=$(find "$src" -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' -printf '%f\n' | paste -sd'|')
failures=0 checked=0

# references < DOCUMENT: "PARAGRAPH-SAYS-SOURCE-TREE<TAB>REFERENCE" per reference.
references() {
  awk -v RS= -v tops="$tops" '
    function each(text, re, from, cut,   m) {
      while (match(text, re)) {
        m = substr(text, RSTART + from, RLENGTH - from - cut)
        sub(/^[^A-Za-z0-9_.\/]/, "", m)
        sub(/[.]$/, "", m)
        print st "\t" m
        text = substr(text, RSTART + RLENGTH)
      }
    }
    {
      st = ($0 ~ /source[ \n]tree/) ? 1 : 0
      each($0, "(^|[^A-Za-z0-9_./-])(" tops ")/[A-Za-z0-9_./*-]*", 0, 0)
      each($0, "/usr/(share/doc|share/hbxtq|include/HBXTQ)[A-Za-z0-9_./-]*", 0, 0)
      each($0, "\\]\\([^)#][^)]*\\)", 2, 1)
    }'
}

lands() {  # DOC-DIR REFERENCE: the installed file or folder it names exists
  local dir=$1 ref=$2
  case $ref in
    http://* | https://* | mailto:*) return 0 ;;
    /*) [ -e "$root$ref" ] ;;
    docs/*.md) compgen -G "$root/usr/share/doc/*/$(basename "$ref").gz" >/dev/null ;;
    include/*) [ -e "$root/usr/${ref}" ] ;;
    *) [ -e "$dir/$ref" ] || [ -e "$dir/$ref.gz" ] ;;
  esac
}

for doc in "$root"/usr/share/doc/*/*.md.gz; do
  while IFS=$'\t' read -r source_tree ref; do
    checked=$((checked + 1))
    lands "$(dirname "$doc")" "$ref" && continue
    [ "$source_tree" = 1 ] && continue
    echo "FAIL: ${doc#"$root"/} points at $ref, which is not installed (nor said to be in the source tree)"
    failures=$((failures + 1))
  done < <(zcat "$doc" | references)
done
[ "$checked" -gt 0 ] || { echo "FAIL: no reference found in $root/usr/share/doc"; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "installed docs: $checked references, each to an installed file or said to be in the source tree"
