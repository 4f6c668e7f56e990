# Sourced by scripts/asan.sh and tests/fuzz/run.sh: the one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (libFuzzer's coverage too) that the unit tests' sanitizer run and the
# editor fuzzer share, so the sources are compiled with a sanitizer once.
#   asan_tree_build TARGET...      configures build-asan once, then builds the targets
# (ZV_ASAN_BUILT=1: the caller has built them already; nothing is built, so that runs side by
# side never build one tree at once).
asan_tree_dir=${ZV_ASAN_DIR:-build-asan}
asan_tree_build() {
  [ "${ZV_ASAN_BUILT:-0}" = 1 ] && return 0
  local cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
  local cc=${FUZZ_CC:-$(command -v clang-14 || command -v clang)}
  local flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
  local link="-fsanitize=address,undefined"
  if [ ! -f "$asan_tree_dir/CMakeCache.txt" ]; then
    mkdir -p "$asan_tree_dir"
    cmake -S . -B "$asan_tree_dir" -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF -DZV_WERROR=OFF \
      -DZV_FUZZ_EDITOR=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
      -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
      >"$asan_tree_dir/configure.log" 2>&1 || { cat "$asan_tree_dir/configure.log"; return 1; }
  fi
  # The build-time tools (picture generator, embedder) are sanitized too: their leaks are not the
  # tests' business.
  ASAN_OPTIONS=detect_leaks=0 cmake --build "$asan_tree_dir" -j"${ZV_JOBS:-$(nproc)}" --target "$@" \
    >>"$asan_tree_dir/build.log" 2>&1 || { tail -n 40 "$asan_tree_dir/build.log"; return 1; }
}
