// Whether the SSE2 lane paths are built: on x86 with SSE2, unless the portable
// build (ZV_PORTABLE_SCALAR) asks for the plain paths everywhere. Every lane
// path has a plain one beside it that gives the same samples.
#pragma once

#if defined(__SSE2__) && !defined(ZV_PORTABLE_SCALAR)
#define ZV_SSE2 1
#include <emmintrin.h>
#else
#define ZV_SSE2 0
#endif
