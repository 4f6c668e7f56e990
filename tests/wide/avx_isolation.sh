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
    # Defined functions: text symbols, weak ones included.
    other=$(nm -C --defined-only "$o" | awk '$2 ~ /^[TtWw]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
        grep -Ev "$allowed" || true)
    count=$(nm -C --defined-only "$o" | awk '$2 ~ /^[TtWw]$/' | wc -l)
    if [ -n "$other" ]; then
        echo "$o defines functions other than AVX instantiations:"
        echo "$other" | sed 's/^/  /'
        status=1
    else
        echo "$o: $count functions, all AVX instantiations"
    fi
done
exit $status
