#!/usr/bin/env bash
# Fails when a source includes a folder above its own. The layers, bottom to top:
#   common               the shared vocabulary: includes nothing of the others
#   host                 plug-in hosting
#   dsp                  the engine (its strip runs the hosted plug-ins of the rack)
#   plugin, plugin/mix   framework glue, state, registries, mix bus
#   resources            the editor's embedded fonts and pictures (beside plugin, not under it)
#   ui, ui/*             the editor
# A folder may include itself and the layers below it; two folders on one layer may not include
# each other. In ui/, only the editor window's files (ChannelStripUI*, OffscreenPicture.cpp,
# GlResizeFollower.cpp) include the framework's headers (*.hpp) or GL's (GL/*): the rest of the
# editor, its frame pacing and presenter included, runs without a window. tests/ and bench/ may
# include anything and are not read.
#   scripts/include_order.sh [ROOT]     check the tree at ROOT (default: this repository)
#   scripts/include_order.sh --self-test
set -euo pipefail

check() {
    local root=$1
    local files=()
    local d
    for d in common host dsp plugin resources ui; do
        [ -d "$root/$d" ] || continue
        while IFS= read -r -d '' f; do files+=("${f#"$root"/}"); done < <(
            find "$root/$d" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
                -o -name '*.c' -o -name '*.def' -o -name '*.inc' \) -print0 | sort -z)
    done
    [ ${#files[@]} -gt 0 ] || { echo "include order: no sources under $root" >&2; return 2; }
    (cd "$root" && awk '
        BEGIN {
            tier["common"] = 0; tier["host"] = 1; tier["dsp"] = 2
            tier["plugin"] = 3; tier["resources"] = 3; tier["ui"] = 4
            bad = 0
        }
        # The layer a path belongs to: its top folder, when that is one of ours.
        function layer(path,   top) {
            top = path; sub(/\/.*/, "", top)
            if (path !~ /\//) return ""
            return (top in tier) ? top : (top == "tests" || top == "bench" ? top : "")
        }
        # a/b/../c -> a/c, ./a -> a
        function normal(path,   n, part, out, i, k) {
            n = split(path, part, "/"); k = 0
            for (i = 1; i <= n; ++i) {
                if (part[i] == "." || part[i] == "") continue
                if (part[i] == ".." && k > 0 && out[k] != "..") { --k; continue }
                out[++k] = part[i]
            }
            path = ""
            for (i = 1; i <= k; ++i) path = path (i > 1 ? "/" : "") out[i]
            return path
        }
        function exists(path,   line, r) {
            r = (getline line < path) >= 0
            close(path)
            return r
        }
        /^[ \t]*#[ \t]*include[ \t]*["<]/ {
            inc = $0
            sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", inc)
            sub(/[">].*/, "", inc)
            if (FILENAME ~ /^ui\// && FILENAME !~ /^ui\/(ChannelStripUI[A-Za-z]*\.(h|cpp)|OffscreenPicture\.cpp|GlResizeFollower\.cpp)$/ &&
                (inc ~ /\.hpp$/ || inc ~ /^GL\//)) {
                printf "%s:%d: %s includes the framework or GL (%s) outside the window files\n", FILENAME, FNR, FILENAME, inc
                bad = 1
                next
            }
            dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
            # Beside the includer first (quoted includes only), then from the root.
            target = ""
            if ($0 ~ /include[ \t]*"/ && (inc ~ /^\.\.?\// || exists(dir "/" inc))) target = normal(dir "/" inc)
            else target = normal(inc)
            to = layer(target)
            if (to == "") next
            from = layer(FILENAME)
            if (to == from) next
            if (to == "tests" || to == "bench" || tier[to] >= tier[from]) {
                printf "%s:%d: %s includes %s (%s), which is not below it\n", FILENAME, FNR, from, to, inc
                bad = 1
            }
        }
        END { exit bad }
    ' "${files[@]}")
}

self_test() {
    local tmp
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    mkdir -p "$tmp"/{common,host,dsp,plugin/mix,resources,ui/strip,tests}
    cat >"$tmp/common/Params.h" <<'EOF'
#include <array>
#include "common/Other.h"
EOF
    printf '#include "common/Params.h"\n#include "host/Rack.h"\n' >"$tmp/dsp/Strip.h"
    printf '#include "common/Params.h"\n' >"$tmp/host/Rack.h"
    printf '#include "dsp/Strip.h"\n#include "Local.h"\n' >"$tmp/plugin/Plugin.cpp"
    : >"$tmp/plugin/Local.h"
    printf '#include "plugin/Plugin.h"\n#include "../Local.h"\n' >"$tmp/plugin/mix/Mix.cpp"
    printf '#include "plugin/mix/Mix.h"\n#include "resources/Fonts.h"\n#include "ui/strip/Panel.h"\n#include "nanovg.h"\n' \
        >"$tmp/ui/Editor.cpp"
    printf '#include "ui/Editor.h"\n#include "dsp/Strip.h"\n' >"$tmp/ui/strip/Panel.cpp"
    printf '#include "ui/Editor.h"\n' >"$tmp/tests/editor_test.cpp"
    check "$tmp" >/dev/null || { echo "include order self-test: a clean tree failed" >&2; return 1; }

    # Each bad include alone, with the place the check must name.
    local cases=(
        'common/Params.h|#include "plugin/Params.h"|common/Params.h:3: common includes plugin'
        'dsp/Strip.h|#include "plugin/mix/Mix.h"|dsp/Strip.h:3: dsp includes plugin'
        'host/Rack.h|#include <dsp/Strip.h>|host/Rack.h:2: host includes dsp'
        'plugin/Plugin.cpp|#include "ui/Editor.h"|plugin/Plugin.cpp:3: plugin includes ui'
        'plugin/mix/Mix.cpp|#include "../../ui/Editor.h"|plugin/mix/Mix.cpp:3: plugin includes ui'
        'plugin/Plugin.cpp|#include "resources/Fonts.h"|plugin/Plugin.cpp:3: plugin includes resources'
        'dsp/Strip.h|  #  include "tests/Fixture.h"|dsp/Strip.h:3: dsp includes tests'
        'ui/Editor.cpp|#include "DistrhoUI.hpp"|ui/Editor.cpp:5: ui/Editor.cpp includes the framework or GL'
        'ui/strip/Panel.cpp|#include <GL/glx.h>|ui/strip/Panel.cpp:3: ui/strip/Panel.cpp includes the framework or GL'
    )
    local c file line want out
    for c in "${cases[@]}"; do
        IFS='|' read -r file line want <<<"$c"
        cp "$tmp/$file" "$tmp/$file.orig"
        printf '%s\n' "$line" >>"$tmp/$file"
        if out=$(check "$tmp" 2>&1); then
            echo "include order self-test: not caught: $line in $file" >&2
            return 1
        fi
        grep -qF "$want" <<<"$out" || {
            echo "include order self-test: $line in $file: expected \"$want\", got: $out" >&2
            return 1
        }
        mv "$tmp/$file.orig" "$tmp/$file"
    done
    echo "include order self-test: ${#cases[@]} bad includes caught"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
else
    root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
    check "$root"
    echo "include order: every include runs down the layers"
fi
