#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time.
#   tests/fuzz/run.sh <target> <seconds>     (target: state, rack, preset, editor)
set -euo pipefail
cd "$(dirname "$0")/../.."

target=${1:?usage: run.sh <target> <seconds>}
seconds=${2:-30}

case "$target" in
  state) sources=(tests/fuzz/state_fuzz.cpp plugin/SavedState.cpp plugin/HostState.cpp plugin/Session.cpp
                  common/TextNumbers.cpp common/Params.cpp) ;;
  rack) sources=(tests/fuzz/rack_fuzz.cpp host/PlugRack.cpp host/PluginFormats.cpp common/FileRead.cpp) ;;
  preset) sources=(tests/fuzz/preset_fuzz.cpp ui/menus/PresetText.cpp common/Params.cpp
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
  # The editor brings the whole model, its drawers and the embedded resources: a CMake build
  # of its own with every library instrumented.
  dir=build/fuzz-editor
  flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF -DZV_WERROR=OFF -DZV_FUZZ_EDITOR=ON \
      -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
      $(command -v ccache >/dev/null && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >"$out/editor-configure.log" 2>&1 ||
      { cat "$out/editor-configure.log"; exit 1; }
  fi
  # The build-time tools are sanitized too; their leaks are not the fuzzer's business.
  ASAN_OPTIONS=detect_leaks=0 cmake --build "$dir" -j"${FUZZ_JOBS:-4}" --target zv_editor_fuzz \
    >"$out/editor-build.log" 2>&1 || { tail -n 40 "$out/editor-build.log"; exit 1; }
  cp "$dir/tests/ui/zv_editor_fuzz" "$bin"
else
  "$CXX" -std=c++17 -O1 -g -fno-omit-frame-pointer -I. \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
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
