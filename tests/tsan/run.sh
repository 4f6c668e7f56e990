#!/usr/bin/env bash
# Builds the mix bus sources and their tests with ThreadSanitizer in a build
# folder of their own and runs them.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-tsan
mkdir -p "$out"
cxx=${TSAN_CXX:-clang++}
srcs=(plugin/Params.cpp dsp/Loudness.cpp plugin/mix/*.cpp tests/mix/*_test.cpp)
"$cxx" -std=c++17 -O1 -g -fsanitize=thread -fno-fast-math -I. "${srcs[@]}" \
    -lgtest -lgtest_main -pthread -lrt -o "$out/mix_tsan_tests"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$out/mix_tsan_tests" --gtest_brief=1
