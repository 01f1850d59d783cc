#!/usr/bin/env bash
# scripts/release with this repository's build settings: while config/product.json lacks
# the update manifest address or key, it refuses before building, naming what is missing.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$root/config/product.json" "$1"; }
missing=()
[ -n "$(setting updateManifestUrl)" ] || missing+=(updateManifestUrl)
[ -n "$(setting updatePublicKey)" ] || missing+=(updatePublicKey)
if ((${#missing[@]} == 0)); then
  echo "config/product.json has an update channel: a release would be built"
  exit 77
fi
key=$(mktemp)
trap 'rm -f "$key"' EXIT
before=$(stat -c %Y "$root/build/release" 2>/dev/null)
out=$("$root/scripts/release" "$key" https://example.invalid/velarix 2>&1)
rc=$?
[ "$rc" != 0 ] || { echo "release did not refuse: $out"; exit 1; }
want="release: config/product.json has no ${missing[*]}; a build without both does not update itself, so there is nothing to release for it"
[ "$out" = "$want" ] || { echo "got: $out"; echo "want: $want"; exit 1; }
[ "$(stat -c %Y "$root/build/release" 2>/dev/null)" = "$before" ] || { echo "release touched build/release"; exit 1; }
echo "refused: ${missing[*]}"
