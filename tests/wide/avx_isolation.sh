#!/usr/bin/env bash
# The AVX loops' object files (dsp/wide/*Avx.cpp, built for AVX and FMA) define nothing but
# the loops' AVX instantiations: a function any other file may also emit (an inline
# function, a template of no AVX type) would be linked from either copy, and the AVX one
# would break the SSE2 path on a processor without AVX.
#   tests/wide/avx_isolation.sh BUILD_DIR
set -euo pipefail
# Names of the AVX instantiations: the set's own lanes, or the AVX set as an argument.
allowed='xsimd::fma3<xsimd::avx>|xsimd::avx[,> ]|xsimd::sse4_2|\(chstrip::Isa\)1'
mapfile -t objects < <(find "$1/CMakeFiles" -path '*/dsp/wide/*Avx.cpp.o' | sort)
if [ ${#objects[@]} -eq 0 ]; then
    echo "no AVX loop objects under $1 (a build without the AVX loops)"
    exit 0
fi
status=0
for o in "${objects[@]}"; do
    # Global and weak functions must be AVX instantiations (another file may emit the same
    # one); a local one (a tool's start-up code, say) must hold no AVX instruction, as it may
    # run on any processor.
    shared=$(nm -C --defined-only "$o" | awk '$2 ~ /^[TW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
        grep -Ev "$allowed" || true)
    local_avx=$(objdump -d -C --no-show-raw-insn "$o" | awk '
        /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); fn = substr(fn, 1, length(fn) - 2); next }
        /^ *[0-9a-f]+:\t/ {
            n = split($0, p, "\t"); ins = p[n]
            if ((ins ~ /^v/ || ins ~ /%ymm/) && !(fn in seen)) { seen[fn] = 1; print fn }
        }' | grep -Ev "$allowed" || true)
    count=$(nm -C --defined-only "$o" | awk '$2 ~ /^[TW]$/' | wc -l)
    if [ -n "$shared$local_avx" ]; then
        echo "$o defines functions other than AVX instantiations:"
        printf '%s\n%s\n' "$shared" "$local_avx" | sed '/^$/d; s/^/  /' | awk '!seen[$0]++'
        status=1
    else
        echo "$o: $count functions, all AVX instantiations"
    fi
done
exit $status
