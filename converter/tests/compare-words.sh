# The comparison loop shared by compare-antiword.sh and compare-libreoffice.sh (sourced).
# The caller sets $tmp (a scratch folder) and defines `reference FILE`, which writes the
# reference's text to $tmp/ref.raw (its complaints to $tmp/ref.err) and fails when the
# reference cannot read FILE.

# compare_files NAME KNOWN_TSV CONVERTER FILE...: prints one line a file and a summary, and
# returns 1 when any file differs in a way its known row does not explain.
compare_files() {
  local name=$1 known=$2 tool=$3
  shift 3
  local words="$(dirname "${BASH_SOURCE[0]}")/words.py"
  local status=0 match=0 explained=0 differ=0 skip=0 f base row expect why got
  for f in "$@"; do
    base=$(basename "$f")
    row=$(awk -F '\t' -v n="$base" '$1 == n { print; exit }' "$known")
    expect=$(printf '%s' "$row" | cut -f2)
    why=$(printf '%s' "$row" | cut -f3)
    if [ "$expect" = EMPTY ] && reference "$f" && [ "$(python3 "$words" count "$tmp/ref.raw")" = 0 ]; then
      # A document without words (checked by hand): ours must have none either.
      if "$tool" --text "$f" >"$tmp/ours.raw" 2>"$tmp/ours.err" &&
        [ "$(python3 "$words" count "$tmp/ours.raw")" = 0 ]; then
        echo "MATCH  $base (no words: $why)"
        match=$((match + 1))
      else
        echo "DIFFER $base: the document has no words, but ours shows some or fails"
        differ=$((differ + 1))
        status=1
      fi
      continue
    fi
    if ! reference "$f" || [ "$(python3 "$words" count "$tmp/ref.raw")" = 0 ]; then
      if [ "$expect" = SKIP ]; then
        echo "SKIP   $base: $why"
        skip=$((skip + 1))
      else
        echo "DIFFER $base: $name read nothing, and the known table gives no reason:" \
          "$(head -c 200 "$tmp/ref.err" | tr '\n' ' ')"
        differ=$((differ + 1))
        status=1
      fi
      continue
    fi
    if [ "$expect" = SKIP ]; then
      echo "DIFFER $base: the known table says $name cannot read it, but it did"
      differ=$((differ + 1))
      status=1
      continue
    fi
    if "$tool" --text "$f" >"$tmp/ours.raw" 2>"$tmp/ours.err"; then
      # COMPARE_KEEP=DIR keeps both texts, for working on a difference by hand.
      if [ -n "${COMPARE_KEEP:-}" ]; then
        cp "$tmp/ref.raw" "$COMPARE_KEEP/$base.$name.txt"
        cp "$tmp/ours.raw" "$COMPARE_KEEP/$base.ours.txt"
      fi
      got=$(python3 "$words" diff "$tmp/ref.raw" "$tmp/ours.raw")
    else
      # The tool's message after its "tool: file: " prefix.
      got=$(head -n 1 "$tmp/ours.err")
      got="! ${got#*"$f": }"
    fi
    if [ -z "$got" ]; then
      if [ -n "$row" ]; then
        echo "DIFFER $base: the same words now, so its known row is out of date"
        differ=$((differ + 1))
        status=1
      else
        echo "MATCH  $base ($(python3 "$words" count "$tmp/ref.raw") words)"
        match=$((match + 1))
      fi
    elif [ -n "$row" ] && { [ "$got" = "$expect" ] ||
      { [ "${got:0:1}" != "!" ] && python3 "$words" diff "$tmp/ref.raw" "$tmp/ours.raw" "$expect" >/dev/null; }; }; then
      echo "KNOWN  $base: $why"
      explained=$((explained + 1))
    else
      echo "DIFFER $base: words only in $name (<) / only in ours (>):"
      printf '%s\n' "$got" | tr '|' '\n' | head -20 | sed 's/^/         /'
      echo "         (as a known row: $base<TAB>$got<TAB>reason)" | cut -c 1-2000
      differ=$((differ + 1))
      status=1
    fi
  done
  echo "$name: MATCH $match, KNOWN $explained, DIFFER $differ, SKIP $skip"
  return $status
}
