#!/usr/bin/env bash
# Compares msdoc2html --text with antiword's text for each .doc, after whitespace folding.
# Table rules ('|') that antiword draws are removed from both sides before comparing.
# Differences explained in antiword-known.tsv (file name, the exact diff lines joined by '|',
# and why) are reported as KNOWN and do not fail the run.
# usage: compare-antiword.sh MSDOC2HTML [FILE_OR_DIR...]   (default: ../shared/corpus/doc)
set -u
tool=${1:?usage: compare-antiword.sh MSDOC2HTML [FILE_OR_DIR...]}
shift
known_file="$(cd "$(dirname "$0")" && pwd)/antiword-known.tsv"
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here/../../../shared/corpus/doc"
command -v antiword >/dev/null || { echo "antiword not installed"; exit 2; }

fold() { tr -d '|' | sed 's/\xc2\xa0/ /g' | tr -s ' \t\n\r\f\v' '\n' | sed '/^$/d'; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
while IFS= read -r -d '' f; do
  name=$(basename "$f")
  # antiword sometimes dies of a signal on small generated files; a retry reads them.
  for _ in 1 2 3 4 5; do
    antiword -w 0 "$f" >"$tmp/ref.raw" 2>"$tmp/ref.err"
    rc=$?
    [ $rc -lt 128 ] && break
  done
  if [ $rc -ne 0 ]; then
    [ $rc -ge 128 ] && echo "antiword died of signal $((rc - 128))" >>"$tmp/ref.err"
    echo "SKIP   $name: antiword cannot read it: $(head -c 200 "$tmp/ref.err" | tr '\n' ' ')"
    continue
  fi
  if ! "$tool" --text "$f" >"$tmp/ours.raw" 2>"$tmp/ours.err"; then
    echo "DIFFER $name: msdoc2html failed: $(head -c 200 "$tmp/ours.err" | tr '\n' ' ')"
    status=1
    continue
  fi
  fold <"$tmp/ref.raw" >"$tmp/ref"
  fold <"$tmp/ours.raw" >"$tmp/ours"
  if cmp -s "$tmp/ref" "$tmp/ours"; then
    echo "MATCH  $name ($(wc -l <"$tmp/ref") words)"
  else
    got=$(diff "$tmp/ref" "$tmp/ours" | grep '^[<>]' | paste -sd '|')
    why=$(awk -F '\t' -v n="$name" -v d="$got" '$1 == n && $2 == d { print $3 }' "$known_file" 2>/dev/null)
    if [ -n "$why" ]; then
      echo "KNOWN  $name: $why"
    else
      echo "DIFFER $name: words only in antiword (<) / only in ours (>):"
      diff "$tmp/ref" "$tmp/ours" | grep '^[<>]' | head -20 | sed 's/^/         /'
      status=1
    fi
  fi
done < <(find "$@" -type f \( -iname '*.doc' -o -iname '*.dot' \) -print0 | sort -z)
exit $status
