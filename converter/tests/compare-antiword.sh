#!/usr/bin/env bash
# Compares msdoc2html --text with antiword's text (as UTF-8) for each .doc, as bags of words
# (words.py: split on punctuation and case changes, on both sides).
# antiword-known.tsv lists, per file, one explained difference: the exact word difference
# (words.py's "< w|> w" line; "< #*" for any numbers), "! message" when our converter refuses
# the file with that message, or SKIP when antiword cannot read the file (checked by hand),
# each with its reason. A known row makes the file KNOWN; anything else that differs fails,
# and so do a reference that reads nothing and a known row that no longer holds.
# usage: compare-antiword.sh MSDOC2HTML [FILE_OR_DIR...]   (default: ../shared/corpus/doc)
set -u
tool=${1:?usage: compare-antiword.sh MSDOC2HTML [FILE_OR_DIR...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here/../../../shared/corpus/doc"
command -v antiword >/dev/null || { echo "antiword not installed"; exit 2; }
command -v python3 >/dev/null || { echo "python3 not installed"; exit 2; }

reference() {
  # antiword sometimes dies of a signal on small generated files; a retry reads them.
  local rc
  for _ in 1 2 3 4 5; do
    antiword -m UTF-8.txt -w 0 "$1" >"$tmp/ref.raw" 2>"$tmp/ref.err"
    rc=$?
    [ $rc -lt 128 ] && break
  done
  [ $rc -ge 128 ] && echo "antiword died of signal $((rc - 128))" >>"$tmp/ref.err"
  # "[pic]" is antiword's mark for a picture, not the document's text.
  sed -i 's/\[pic\]/ /g' "$tmp/ref.raw"
  return $rc
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mapfile -d '' files < <(find "$@" -type f \( -iname '*.doc' -o -iname '*.dot' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no documents"; exit 1; }
. "$here/compare-words.sh"
compare_files antiword "$here/antiword-known.tsv" "$tool" "${files[@]}"
