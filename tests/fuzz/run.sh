#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time.
#   tests/fuzz/run.sh <target> <seconds>     (target: state, rack, preset, editor)
set -euo pipefail
cd "$(dirname "$0")/../.."

target=${1:?usage: run.sh <target> <seconds>}
seconds=${2:-30}
extra=()

case "$target" in
  state) sources=(tests/fuzz/state_fuzz.cpp plugin/SavedState.cpp plugin/HostState.cpp plugin/Session.cpp
                  common/TextNumbers.cpp common/Params.cpp)
         # The instance interface's type info lives with the strip, which this target leaves out;
         # no instance is made here, so the dynamic type check has nothing to check.
         extra=(-fno-sanitize=vptr) ;;
  rack) sources=(tests/fuzz/rack_fuzz.cpp host/PlugRack.cpp host/PluginFormats.cpp common/FileRead.cpp) ;;
  preset) sources=(tests/fuzz/preset_fuzz.cpp ui/menus/PresetText.cpp ui/menus/FactoryList.cpp common/Params.cpp
                   common/TextNumbers.cpp) ;;
  editor) sources=() ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

CXX=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
CC=${FUZZ_CC:-$(command -v clang-14 || command -v clang)}
out=build/fuzz
mkdir -p "$out"
bin="$out/${target}_fuzz"
if [ "$target" = editor ]; then
  # The editor brings the whole model, its drawers and the embedded resources: built in the
  # project's sanitizer tree, every library instrumented.
  . scripts/asan_tree.sh
  ZV_JOBS=${FUZZ_JOBS:-4} asan_tree_build zv_editor_fuzz
  cp "$asan_tree_dir/tests/ui/zv_editor_fuzz" "$bin"
else
  "$CXX" -std=c++17 -O1 -g -fno-omit-frame-pointer -I. \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all "${extra[@]}" \
    "${sources[@]}" -o "$bin" -lpthread
fi

# Work on a copy so the seeds in the repository stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
seeds=tests/fuzz/corpus/$target
[ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/

# The fuzzer's progress lines go to a log; only a failure shows it.
log="$out/${target}_fuzz.log"
if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$bin" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  $( [ -f "tests/fuzz/$target.dict" ] && echo "-dict=tests/fuzz/$target.dict" ) \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/${target}-" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz $target: FAILED" >&2
  exit 1
fi
runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
echo "fuzz $target: ${seconds}s, $runs runs, no findings"
