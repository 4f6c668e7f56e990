#!/usr/bin/env bash
# Runs every test: unit tests, the host-side harness on both deliverables, fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || { echo "build/ missing: run scripts/setup.sh first" >&2; exit 1; }
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
bash tests/fuzz/run.sh rack "${ZV_FUZZ_SECONDS:-30}"
bash tests/fuzz/run.sh state "${ZV_FUZZ_SECONDS:-30}"
bash tests/tsan/run.sh
