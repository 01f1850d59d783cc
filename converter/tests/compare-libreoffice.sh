#!/usr/bin/env bash
# Compares msppt2svg --text with LibreOffice's own rendering of each .ppt (converted to PDF
# in one headless run, then pdftotext). The words are compared as sorted lists after
# whitespace folding, because the PDF's reading order follows the page layout while ours
# follows the shape order. Differences explained in libreoffice-known.tsv (file name, the
# exact diff lines joined by '|', and why) are reported as KNOWN and do not fail the run.
# usage: compare-libreoffice.sh MSPPT2SVG [FILE_OR_DIR...]   (default: ../shared/corpus/ppt)
set -u
tool=${1:?usage: compare-libreoffice.sh MSPPT2SVG [FILE_OR_DIR...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
known_file="$here/libreoffice-known.tsv"
[ $# -gt 0 ] || set -- "$here/../../../shared/corpus/ppt"
command -v soffice >/dev/null || { echo "LibreOffice (soffice) not installed"; exit 2; }
command -v pdftotext >/dev/null || { echo "pdftotext not installed"; exit 2; }

fold() { sed 's/\xc2\xa0/ /g' | tr -s ' \t\n\r\f\v' '\n' | sed '/^$/d' | LC_ALL=C sort; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mapfile -d '' files < <(find "$@" -type f \( -iname '*.ppt' -o -iname '*.pps' -o -iname '*.pot' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no presentations"; exit 2; }
# One start of LibreOffice for all files; a private profile so that runs never share state.
mkdir -p "$tmp/in" "$tmp/pdf"
for f in "${files[@]}"; do ln -s "$(realpath "$f")" "$tmp/in/$(basename "$f")"; done
timeout 300 soffice --headless -env:UserInstallation="file://$tmp/profile" \
  --convert-to pdf --outdir "$tmp/pdf" "$tmp/in"/* >"$tmp/soffice.log" 2>&1
status=0
for f in "${files[@]}"; do
  name=$(basename "$f")
  pdf="$tmp/pdf/${name%.*}.pdf"
  if [ ! -s "$pdf" ]; then
    echo "SKIP   $name: LibreOffice made no PDF"
    continue
  fi
  pdftotext -enc UTF-8 "$pdf" "$tmp/ref.raw"
  if ! "$tool" --text "$f" >"$tmp/ours.raw" 2>"$tmp/ours.err"; then
    echo "DIFFER $name: msppt2svg failed: $(head -c 200 "$tmp/ours.err" | tr '\n' ' ')"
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
      echo "DIFFER $name: words only in LibreOffice (<) / only in ours (>):"
      diff "$tmp/ref" "$tmp/ours" | grep '^[<>]' | head -20 | sed 's/^/         /'
      status=1
    fi
  fi
done
exit $status
