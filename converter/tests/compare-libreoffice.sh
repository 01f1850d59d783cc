#!/usr/bin/env bash
# Compares msppt2svg --text with LibreOffice's own rendering of each .ppt (converted to PDF
# in one headless run, then pdftotext), as bags of words (words.py: split on punctuation and
# case changes, on both sides), because the PDF's reading order follows the page layout while
# ours follows the shape order. LibreOffice renders with the fonts the test set-up installs and
# no others (a private font configuration), so that where it wraps, and so what pdftotext reads,
# does not depend on the machine.
# libreoffice-known.tsv lists, per file, one explained difference, as antiword-known.tsv does
# (see compare-antiword.sh); SKIP there means LibreOffice makes no PDF of the file.
# usage: compare-libreoffice.sh MSPPT2SVG [FILE_OR_DIR...]   (default: ../shared/corpus/ppt)
set -u
tool=${1:?usage: compare-libreoffice.sh MSPPT2SVG [FILE_OR_DIR...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here/../../../shared/corpus/ppt"
command -v soffice >/dev/null || { echo "LibreOffice (soffice) not installed"; exit 2; }
command -v pdftotext >/dev/null || { echo "pdftotext not installed"; exit 2; }
command -v python3 >/dev/null || { echo "python3 not installed"; exit 2; }

# The font packages scripts/install-deps installs for LibreOffice's rendering.
FONT_PACKAGES=(fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core
  fonts-noto-cjk fonts-opensymbol)
# Substitution rules of fontconfig itself (Arial -> Liberation Sans and the like).
FONT_RULES=(30-metric-aliases 40-nonlatin 45-generic 45-latin 49-sansserif 60-generic 60-latin
  65-nonlatin 70-fonts-noto-cjk)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mapfile -d '' files < <(find "$@" -type f \( -iname '*.ppt' -o -iname '*.pps' -o -iname '*.pot' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no presentations"; exit 1; }

mkdir -p "$tmp/fonts" "$tmp/in" "$tmp/pdf"
for p in "${FONT_PACKAGES[@]}"; do
  dpkg -L "$p" >/dev/null 2>&1 || { echo "font package $p missing (scripts/install-deps installs it)"; exit 1; }
  dpkg -L "$p" | grep -E '\.(ttf|otf|ttc)$' | while read -r font; do ln -sf "$font" "$tmp/fonts/"; done
done
{
  echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
  echo "<dir>$tmp/fonts</dir><cachedir>$tmp/font-cache</cachedir>"
  for r in "${FONT_RULES[@]}"; do
    echo "<include ignore_missing=\"yes\">/usr/share/fontconfig/conf.avail/$r.conf</include>"
  done
  echo '</fontconfig>'
} >"$tmp/fonts.conf"

# One start of LibreOffice for all files; a private profile so that runs never share state.
for f in "${files[@]}"; do ln -s "$(realpath "$f")" "$tmp/in/$(basename "$f")"; done
FONTCONFIG_FILE="$tmp/fonts.conf" timeout 600 soffice --headless \
  -env:UserInstallation="file://$tmp/profile" \
  --convert-to pdf --outdir "$tmp/pdf" "$tmp/in"/* >"$tmp/soffice.log" 2>&1

reference() {
  local pdf
  pdf="$tmp/pdf/$(basename "${1%.*}").pdf"
  if [ ! -s "$pdf" ]; then
    echo "LibreOffice made no PDF" >"$tmp/ref.err"
    : >"$tmp/ref.raw"
    return 1
  fi
  pdftotext -enc UTF-8 "$pdf" "$tmp/ref.raw" 2>"$tmp/ref.err"
}

. "$here/compare-words.sh"
compare_files LibreOffice "$here/libreoffice-known.tsv" "$tool" "${files[@]}"
