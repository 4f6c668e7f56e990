#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the project's own sources, in parallel; any finding
# fails the run.
#   scripts/tidy.sh              every own source in build/compile_commands.json
#   scripts/tidy.sh FILE...      just these sources (headers are checked through the sources that
#                                include them)
# ZV_TIDY_JOBS sets the parallel runs (default: all cores), ZV_TIDY_BUILD the build folder,
# ZV_TIDY_DIRS the top folders that count as own code (default: common plugin dsp host ui tests bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
db=${ZV_TIDY_BUILD:-build}
[ -f "$db/compile_commands.json" ] || {
  echo "$db/compile_commands.json missing: configure with cmake -S . -B $db first" >&2
  exit 1
}
tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy)}
jobs=${ZV_TIDY_JOBS:-$(nproc)}
dirs=${ZV_TIDY_DIRS:-common plugin dsp host ui tests bench}
own="^$root/($(echo $dirs | tr ' ' '|'))/"

# The database's own sources (never the framework's or generated ones), or the named ones in it.
mapfile -t files < <(python3 - "$db/compile_commands.json" "$own" "$@" <<'PY'
import json, os, re, sys
db, own, wanted = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3:]
known = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
if not wanted:
    for f in known:
        if own.match(f):
            print(f)
    sys.exit(0)
for w in wanted:
    f = os.path.realpath(w)
    if f in known:
        print(f)
    elif f.endswith((".h", ".hpp", ".def")):
        print(f"tidy: {w}: a header, checked through the sources that include it", file=sys.stderr)
    else:
        print(f"tidy: {w}: not in {db}: build it once (or reconfigure) first", file=sys.stderr)
        sys.exit(2)
PY
)
[ ${#files[@]} -gt 0 ] || { echo "tidy: nothing to check"; exit 0; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export tidy db own out
# The file as an argument, not spliced into the script (xargs -I stops replacing in long lines).
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 1 bash -c '
  log="$out/$(echo "$1" | tr / _).log"
  "$tidy" -p "$db" --quiet --header-filter="$own" "$1" >"$log" 2>&1 || echo "$1" >>"$log.failed"
' tidy
failed=0
for f in "$out"/*.failed; do
  [ -e "$f" ] || continue
  failed=$((failed + 1))
  grep -v '^[0-9]* warnings\? generated\.$\|^Suppressed [0-9]* warnings\|^Use -header-filter\|^Use -system-headers' "${f%.failed}" || true
done
if [ "$failed" -gt 0 ]; then
  echo "tidy: findings in $failed of ${#files[@]} sources" >&2
  exit 1
fi
echo "tidy: ${#files[@]} sources, no findings"
