#!/usr/bin/env bash
# Builds the "plug.rack" reader fuzzer and runs it for the given seconds.
set -euo pipefail
secs="${1:-30}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${ZV_FUZZ_DIR:-$root/build/fuzz}"
cxx="$(command -v clang++ || command -v clang++-14)"
mkdir -p "$out/rack_corpus"
"$cxx" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/fuzz/rack_fuzz.cpp" "$root/host/PlugRack.cpp" "$root/host/PluginFormats.cpp" \
  -o "$out/rack_fuzz"
"$out/rack_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
  "$out/rack_corpus" "$root/tests/fuzz/rack_seeds"
