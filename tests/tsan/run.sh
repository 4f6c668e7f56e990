#!/usr/bin/env bash
# Builds the mix bus sources and their tests with ThreadSanitizer in a build
# folder of their own and runs them.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-tsan
mkdir -p "$out"
cxx=${TSAN_CXX:-clang++}
flags=(-std=c++17 -O1 -g -fsanitize=thread -fno-fast-math -ffp-contract=off -I.)
# The mix meter's wide sums: the AVX instantiations alone are built for AVX, as in the project.
wide=()
for f in dsp/wide/*.cpp; do
  o="$out/$(basename "$f" .cpp).o"
  case "$f" in *Avx.cpp) "$cxx" "${flags[@]}" -mavx -mfma -c "$f" -o "$o" ;; *) "$cxx" "${flags[@]}" -c "$f" -o "$o" ;; esac
  wide+=("$o")
done
srcs=(common/Params.cpp dsp/Loudness.cpp plugin/mix/*.cpp tests/mix/*_test.cpp)
"$cxx" "${flags[@]}" "${srcs[@]}" "${wide[@]}" -lgtest -lgtest_main -pthread -lrt -o "$out/mix_tsan_tests"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$out/mix_tsan_tests" --gtest_brief=1

# The editor ticking while strips process: the editor model and engine built with
# ThreadSanitizer in a CMake folder of their own (only what that one test needs). In the same
# folder, the CLAP deliverable scanned and created from several threads.
ui_out=build-tsan-ui
cc=${TSAN_CC:-clang}
cmake -S . -B "$ui_out" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread" -DCMAKE_C_FLAGS="-O1 -fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DZV_BUILD_BENCH=OFF -DZV_WERROR=OFF >/dev/null
cmake --build "$ui_out" -j"${ZV_JOBS:-$(nproc)}" --target zv_editor_race zv_clap_threads >/dev/null
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$ui_out/tests/ui/zv_editor_race" --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$ui_out/tests/harness/zv_clap_threads" --gtest_brief=1
