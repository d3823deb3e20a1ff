// The exported function for the export benchmark, compiled twice (at -O2 and at
// -O0, as a firmware build and a debug build would): EXPORT_RUN names each copy.
#include "export_bench_net.h"

void EXPORT_RUN(const float* in, float* out);

void EXPORT_RUN(const float* in, float* out) { bench_net_run(in, out); }
