#!/usr/bin/env bash
# Null test: the engine of this tree against the engine of a reference revision,
# on noise at fixed settings. Fails when a case differs by more than -120 dBFS peak.
#   tests/null/run.sh WORK_DIR [REF_REV [NEW_TOOL]]
# Needs the git history (a full clone); the reference is built only once per WORK_DIR. NEW_TOOL
# is this tree's render tool as the project's build made it; without it, it is built here too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:?usage: run.sh WORK_DIR [REF_REV]}
ref=${2:-dc9f5eb}
jobs=${ZV_BUILD_JOBS:-4}
mkdir -p "$work"
work=$(cd "$work" && pwd)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

ref_commit=$(git -C "$root" rev-parse --verify "$ref^{commit}")
if [ "$(cat "$work/ref.commit" 2>/dev/null || true)" != "$ref_commit" ]; then
    rm -rf "$work/ref-src" "$work/ref-build" "$work/ref.commit"
    mkdir -p "$work/ref-src"
    # The engine's folders as that revision has them (older ones have no common/).
    dirs=()
    for d in common dsp plugin host; do
        git -C "$root" cat-file -e "$ref_commit:$d" 2>/dev/null && dirs+=("$d")
    done
    git -C "$root" archive "$ref_commit" "${dirs[@]}" | tar -x -C "$work/ref-src"
fi
build() {  # build DIR ENGINE_DIR
    cmake -S "$here" -B "$1" -DCMAKE_BUILD_TYPE=Release -DZV_ENGINE_DIR="$2" "${launcher[@]}" >/dev/null
    cmake --build "$1" -j"$jobs" --target zv_render >/dev/null
}
build "$work/ref-build" "$work/ref-src"
echo "$ref_commit" >"$work/ref.commit"
new=${3:-}
if [ -z "$new" ]; then
    build "$work/new-build" "$root"
    new="$work/new-build/zv_render"
fi
"$work/ref-build/zv_render" "$work/ref.raw"
"$new" "$work/new.raw"
echo "reference $(git -C "$root" rev-parse --short "$ref_commit"), this tree:"
"$new" "$work/ref.raw" "$work/new.raw"
