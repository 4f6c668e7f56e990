#!/usr/bin/env bash
# AVX instructions only in the wide loops' AVX instantiations (dsp/wide/Avx.cpp), which run
# only where the processor has AVX and FMA: any other function of the given binaries that
# holds one would break the SSE2 path on a processor without them (a function emitted
# in more than one file may be linked from either).
#   tests/wide/avx_isolation.sh BINARY...
set -euo pipefail
# Names of the AVX instantiations: the set's own lanes, or the AVX instruction set as a
# template argument.
allowed='xsimd::fma3<xsimd::avx>|xsimd::avx[,> ]|xsimd::sse4_2|\(chstrip::Isa\)1'
status=0
for bin in "$@"; do
    found=$(objdump -d -C --no-show-raw-insn "$bin" | awk '
        /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); fn = substr(fn, 1, length(fn) - 2); next }
        /^ *[0-9a-f]+:\t/ {
            n = split($0, p, "\t"); ins = p[n]
            if ((ins ~ /^v/ || ins ~ /%ymm/) && !(fn in seen)) { seen[fn] = 1; print fn }
        }' | grep -Ev "$allowed" || true)
    count=$(objdump -d -C --no-show-raw-insn "$bin" | grep -cE '^[0-9a-f]+ <.*(xsimd::fma3<xsimd::avx>|\(chstrip::Isa\)1).*>:$' || true)
    if [ -n "$found" ]; then
        echo "$bin: AVX instructions outside the AVX loops:"
        echo "$found" | sed 's/^/  /'
        status=1
    else
        echo "$bin: AVX instructions only in the AVX loops ($count functions)"
    fi
done
exit $status
