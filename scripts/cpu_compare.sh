#!/usr/bin/env bash
# CPU side by side: bench/strip_targets of OLD_REV against this tree's build, run alternately on
# one core so machine load falls on both alike. Prints the median ns/frame of each case and the
# ratio new/old; exits non-zero if a case is more than 10 % slower.
#   scripts/cpu_compare.sh OLD_REV [ROUNDS]
# Environment: ZV_CPU_CORE (the core to pin to, default the last one), ZV_BUILD_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OLD_REV [ROUNDS]" >&2; exit 2; }
old_rev=$(git rev-parse --verify "$1^{commit}")
rounds=${2:-7}
core=${ZV_CPU_CORE:-$(($(nproc) - 1))}
jobs=${ZV_BUILD_JOBS:-2}
command -v taskset >/dev/null || { echo "taskset missing (util-linux)" >&2; exit 2; }

tmp=$(mktemp -d)
cleanup() {
    git worktree remove --force "$tmp/src" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT

git worktree add --detach -q "$tmp/src" "$old_rev"
cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$tmp/build" -j"$jobs" --target strip_targets >/dev/null
cmake --build build -j"$jobs" --target strip_targets >/dev/null
old_bin="$tmp/build/bench/strip_targets"
new_bin=build/bench/strip_targets

load_before=$(uptime | sed 's/.*load average: *//')
# Lines "case: 12.3 ns/frame ..." become "side case value" records.
for ((i = 1; i <= rounds; ++i)); do
    taskset -c "$core" "$old_bin" | sed -n 's/^\([a-z-]*\): \([0-9.]*\) ns\/frame.*/old \1 \2/p'
    taskset -c "$core" "$new_bin" | sed -n 's/^\([a-z-]*\): \([0-9.]*\) ns\/frame.*/new \1 \2/p'
done >"$tmp/runs"

echo "old $(git rev-parse --short "$old_rev"), new $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- common dsp plugin bench || echo ' +changes'), core $core, $rounds rounds"
echo "load average before: $load_before, after: $(uptime | sed 's/.*load average: *//')"
awk '
    { v[$1, $2] = v[$1, $2] " " $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
    function median(s,    a, k, i, j, t) {
        k = split(s, a, " ")
        for (i = 2; i <= k; ++i) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    END {
        bad = 0
        printf "%-8s %10s %10s %7s\n", "case", "old ns", "new ns", "ratio"
        for (i = 1; i <= n; ++i) {
            c = order[i]; o = median(v["old", c]); w = median(v["new", c])
            r = w / o
            printf("%-8s %10.2f %10.2f %7.3f%s\n", c, o, w, r, (r > 1.10) ? "  SLOWER" : "")
            if (r > 1.10) bad = 1
        }
        exit bad
    }' "$tmp/runs"
