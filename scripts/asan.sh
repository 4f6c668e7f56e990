#!/usr/bin/env bash
# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# their own (build-asan, test binaries only) and run once each; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${ZV_ASAN_DIR:-build-asan}
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
if [ ! -f "$out/CMakeCache.txt" ]; then
  mkdir -p "$out"
  cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF -DZV_WERROR=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >"$out/configure.log" 2>&1 ||
    { cat "$out/configure.log"; exit 1; }
fi
targets=(zv_tests)
help=$(cmake --build "$out" --target help)
[[ $help == *zv_ui_tests* ]] && targets+=(zv_ui_tests)
# The build-time tools (picture generator, embedder) are sanitized too: their leaks are not the
# tests' business.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$out" -j"$(nproc)" --target "${targets[@]}" >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; exit 1; }
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1 ${UBSAN_OPTIONS:-}"
# The window tests need a display: they skip themselves without one, as in the main run.
"$out/tests/zv_tests" --gtest_brief=1
if [ -x "$out/tests/ui/zv_ui_tests" ]; then "$out/tests/ui/zv_ui_tests" --gtest_brief=1; fi
echo "asan+ubsan: ${targets[*]} clean"
