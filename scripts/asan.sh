#!/usr/bin/env bash
# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer (clang, in build-asan,
# the tree the editor fuzzer is built in too) and run once each; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/asan_tree.sh
asan_tree_build zv_tests zv_ui_tests
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1 ${UBSAN_OPTIONS:-}"
# The window tests run under a display of their own in the main run, not here.
"$asan_tree_dir/tests/zv_tests" --gtest_brief=1
"$asan_tree_dir/tests/ui/zv_ui_tests" --gtest_brief=1
echo "asan+ubsan: zv_tests zv_ui_tests clean"
