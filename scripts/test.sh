#!/usr/bin/env bash
# Runs every test: unit tests, the host-side harness on both deliverables, clang-tidy, the
# portable scalar build, fuzzers, and the thread-, address- and undefined-behaviour-sanitizer runs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || { echo "build/ missing: run scripts/setup.sh first" >&2; exit 1; }

# Each stage's wall time and the processor time of what it ran (user + system, all cores),
# printed at the end (also when a stage fails, naming it).
zv_times=$(mktemp)
# `times` in this shell (a pipe or a substitution would ask a subshell, whose children are none).
zv_cpu_now() {
  times >"$zv_times"
  zv_cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$zv_times")
}
zv_t0=$SECONDS
zv_stage_name=""
zv_stage_t=0
zv_stage_cpu=0
zv_stage_lines=()
zv_stage_end() {
  [ -n "$zv_stage_name" ] || return 0
  zv_cpu_now
  local d=$((SECONDS - zv_stage_t)) c=$((zv_cpu - zv_stage_cpu))
  zv_stage_lines+=("$(printf '  %-28s %3d:%02d %5d:%02d' "$zv_stage_name" $((d / 60)) $((d % 60)) $((c / 60)) $((c % 60)))")
  zv_stage_name=""
}
stage() {
  zv_stage_end
  zv_stage_name=$1
  zv_stage_t=$SECONDS
  zv_cpu_now
  zv_stage_cpu=$zv_cpu
  echo "== stage: $1"
}
zv_stage_report() {
  local rc=$?
  [ -n "$zv_stage_name" ] && [ "$rc" -ne 0 ] && zv_failed=$zv_stage_name
  zv_stage_end
  zv_cpu_now
  rm -f "$zv_times"
  local d=$((SECONDS - zv_t0)) c=$zv_cpu
  printf '  %-28s %6s %8s\n' "stage" "wall" "cpu"
  printf '%s\n' "${zv_stage_lines[@]}"
  printf '  %-28s %3d:%02d %5d:%02d\n' total $((d / 60)) $((d % 60)) $((c / 60)) $((c % 60))
  [ -z "${zv_failed:-}" ] || echo "failed in stage: $zv_failed"
}
trap zv_stage_report EXIT
stage "include order"
# Includes run down the layers only (common, host, dsp, plugin, ui): the check and its own test.
bash scripts/include_order.sh --self-test
bash scripts/include_order.sh
stage "format"
# The product's sources as .clang-format lays them out.
bash scripts/format_check.sh
stage "build"
cmake --build build -j"$(nproc)"
log=build/ctest-last.log
stage "ctest"
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$log"
total=$(grep -o 'tests failed out of [0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
stage "clang-tidy"
# clang-tidy's bug-finding checks, findings as errors, on the plug-in's own code (the tests and
# benchmarks stay out to keep the run short).
ZV_TIDY_DIRS="common dsp plugin host ui" bash scripts/tidy.sh
stage "scalar build and tests"
# The engine's portable scalar paths (no SSE2 intrinsics): the unit tests once more.
cmake -S . -B build-scalar -DCMAKE_BUILD_TYPE=Release -DZV_PORTABLE_SCALAR=ON -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build build-scalar -j"$(nproc)" --target zv_tests
build-scalar/tests/zv_tests --gtest_brief=1
stage "thread sanitizer"
bash tests/tsan/run.sh
stage "sanitizer build"
# One clang tree with AddressSanitizer and UndefinedBehaviorSanitizer for the unit tests and the
# editor fuzzer (scripts/asan_tree.sh).
. scripts/asan_tree.sh
asan_tree_build zv_tests zv_ui_tests zv_editor_fuzz
stage "fuzzers, sanitized tests"
# The fuzzers for their fixed times and the sanitized unit tests, each on one thread: side by side.
ZV_ASAN_BUILT=1 bash scripts/lanes.sh \
  "bash scripts/asan.sh" \
  "bash tests/fuzz/run.sh state ${ZV_FUZZ_STATE_SECONDS:-60}" \
  "bash tests/fuzz/run.sh editor ${ZV_FUZZ_EDITOR_SECONDS:-45}" \
  "bash tests/fuzz/run.sh rack ${ZV_FUZZ_SECONDS:-30}" \
  "bash tests/fuzz/run.sh preset ${ZV_FUZZ_PRESET_SECONDS:-20}"
stage "benchmarks"
# CPU figures, printed for comparison from run to run (not a pass/fail check).
build/bench/strip_targets || true
# What a host pays: the CLAP beside the LV2 peer strips, on one core, with the ratios.
[ -x build/bench/host_compare ] && { taskset -c "$(($(nproc) - 1))" build/bench/host_compare 100 || true; }
# Drawing kit: one frame of the strip view's primitives, modern and vintage look.
build/bench/zv_bench --benchmark_filter='^BM_KitStripSet' --benchmark_min_time=0.2 || true
# Strip view: the default view's draw pass (modern, vintage) and layout pass per frame.
build/bench/zv_bench --benchmark_filter='^BM_StripView' --benchmark_min_time=0.2 || true
# Analyzer: one analysis per FFT size, one display update of 320 columns.
build/bench/zv_bench --benchmark_filter='^BM_Analyzer' --benchmark_min_time=0.2 || true
# Graph view: one whole graph tick at 192 kHz, with the allocations of 100 steady ticks.
build/bench/zv_bench --benchmark_filter='^BM_GraphTick192k' --benchmark_min_time=0.2 || true
# EQ graph: one large-view frame with every curve, without and with the listen overlay.
build/bench/zv_bench --benchmark_filter='^BM_EqGraphDraw' --benchmark_min_time=0.2 || true
# Mixer: a strip's exchange alone, with a mixer ticking beside it, and with its clean-up on every tick.
build/bench/zv_bench --benchmark_filter='^BM_StripExchangeWithMixer' --benchmark_min_time=0.2 || true
# Mixer view: one master frame (tick and draw) with 64 strips in 8 groups.
build/bench/zv_bench --benchmark_filter='^BM_MixerFrame' --benchmark_min_time=0.2 || true
# Software renderer: a whole strip and graph window, and one graph-view frame of the window's own
# with the analyzer moving (its changed regions drawn again).
build/bench/zv_bench --benchmark_filter='^BM_SoftCanvasWindow|^BM_GraphViewOwnFrame' --benchmark_min_time=0.5 || true
stage "editor idle figures"
# Editor window: process CPU over 10 s each, open and idle, with a tone, with its host window
# unmapped, and the first frame once it is mapped again; the graph view with noise at scale 1 and
# 2 and zoom 0.8 and 1.5 (the built CLAP under a virtual display tall enough for all of them).
build/tests/zv_xvfb_run --screen 3840x5400x24 -- env LIBGL_ALWAYS_SOFTWARE=1 DPF_SCALE_FACTOR=1 \
  build/bench/zv_idle_bench || true
stage "peers' editor figures"
# Peers' own editors in jalv, the same figures (each under a virtual display of its own).
timeout 900 bash bench/editor_peers.sh || true
zv_stage_end
echo "tests: ${total} passed, 0 failed"
