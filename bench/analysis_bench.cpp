// Shape-analysis operations against a plain copy of the same bytes: red-eye removal (a Lab
// conversion of every pixel, the reds recoloured) on 2560 x 1600 24-bit.
#include "bench/bench_bitmap.h"

namespace {

void BM_AnalysisCopy2560(benchmark::State &state) { pxbench::CopyReference(state, 2560, 1600, 24); }

void BM_RemoveRedeye(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [](BitmapDescriptor *b) {
        return PX_RemoveRedeyeBitmap(b, MAKE_COLOR_VALUE(40, 40, 40), 128 + 30, 80);
    });
}

}  // namespace

BENCHMARK(BM_AnalysisCopy2560)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRedeye)->Unit(benchmark::kMillisecond);
