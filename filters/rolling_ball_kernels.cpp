// Row kernels of the rolling ball: each plain loop is the reference; the target variants
// compile the same body for wider vectors.
#include "filters/rolling_ball.h"

#include <algorithm>

namespace {

// Starts from INT32_MAX so that the first difference replaces it; with n = 0 that start value
// would come back as if it were a gap. For s = {10, 12} and ball = {3, 7} the differences are 7
// and 5, so 5 is returned. Roll subtracts its carried height from this to get the next rise.
PX_ALWAYS_INLINE int32_t BallGapBody(const int32_t *__restrict s, const int32_t *__restrict ball, size_t n) {
    int32_t least = INT32_MAX;
    for (size_t k = 0; k < n; ++k)
        least = std::min(least, s[k] - ball[k]);
    return least;
}

// Raises and takes the minimum in one pass. With bg = {4, 9}, ball = {3, 5} and z = 2, bg becomes
// {5, 9} and 5 is returned. The answer covers only these n points, so Roll stores it as a line's
// least background only when the whole line was passed. __restrict requires that bg and ball do
// not overlap.
PX_ALWAYS_INLINE int32_t RaiseUnderBallBody(int32_t *__restrict bg, const int32_t *__restrict ball, size_t n,
                                            int32_t z) {
    int32_t least = INT32_MAX;
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = std::max(bg[k], ball[k] + z);
        bg[k] = v;
        least = std::min(least, v);
    }
    return least;
}

// Each line has its own start pointer, while so and bo are shared by all lines. Mirrored ball rows
// may be the same pointer twice, which is harmless as they are only read.
PX_ALWAYS_INLINE int32_t BallGapLinesBody(const int32_t *const *s, size_t so, const int32_t *const *ball,
                                          size_t bo, size_t lines, size_t n) {
    int32_t least = INT32_MAX;
    for (size_t l = 0; l < lines; ++l)
        least = std::min(least, BallGapBody(s[l] + so, ball[l] + bo, n));
    return least;
}

// Returns no minimum: Roll's stored least background per line stays a valid lower bound, since
// values here can only rise.
PX_ALWAYS_INLINE void RaiseUnderBallLinesBody(int32_t *const *bg, size_t go, const int32_t *const *ball,
                                              size_t bo, size_t lines, size_t n, int32_t z) {
    for (size_t l = 0; l < lines; ++l) {
        // The no-overlap promise is made afresh for each line, between that background row and its
        // ball row.
        int32_t *__restrict gl = bg[l] + go;
        const int32_t *__restrict bl = ball[l] + bo;
        for (size_t k = 0; k < n; ++k)
            gl[k] = std::max(gl[k], bl[k] + z);
    }
}

int32_t BallGapScalar(const int32_t *s, const int32_t *ball, size_t n) { return BallGapBody(s, ball, n); }
// The shared body is inlined here, so it is compiled for this function's instruction set; integer
// arithmetic keeps the results equal across variants.
PX_TARGET_SSE41 int32_t BallGapSse41(const int32_t *s, const int32_t *ball, size_t n) {
    return BallGapBody(s, ball, n);
}
PX_TARGET_AVX2 int32_t BallGapAvx2(const int32_t *s, const int32_t *ball, size_t n) {
    return BallGapBody(s, ball, n);
}

int32_t RaiseUnderBallScalar(int32_t *bg, const int32_t *ball, size_t n, int32_t z) {
    return RaiseUnderBallBody(bg, ball, n, z);
}
PX_TARGET_SSE41 int32_t RaiseUnderBallSse41(int32_t *bg, const int32_t *ball, size_t n, int32_t z) {
    return RaiseUnderBallBody(bg, ball, n, z);
}
PX_TARGET_AVX2 int32_t RaiseUnderBallAvx2(int32_t *bg, const int32_t *ball, size_t n, int32_t z) {
    return RaiseUnderBallBody(bg, ball, n, z);
}

int32_t BallGapLinesScalar(const int32_t *const *s, size_t so, const int32_t *const *ball, size_t bo,
                           size_t lines, size_t n) {
    return BallGapLinesBody(s, so, ball, bo, lines, n);
}
PX_TARGET_SSE41 int32_t BallGapLinesSse41(const int32_t *const *s, size_t so, const int32_t *const *ball,
                                          size_t bo, size_t lines, size_t n) {
    return BallGapLinesBody(s, so, ball, bo, lines, n);
}
PX_TARGET_AVX2 int32_t BallGapLinesAvx2(const int32_t *const *s, size_t so, const int32_t *const *ball,
                                        size_t bo, size_t lines, size_t n) {
    return BallGapLinesBody(s, so, ball, bo, lines, n);
}

void RaiseUnderBallLinesScalar(int32_t *const *bg, size_t go, const int32_t *const *ball, size_t bo,
                               size_t lines, size_t n, int32_t z) {
    RaiseUnderBallLinesBody(bg, go, ball, bo, lines, n, z);
}
PX_TARGET_SSE41 void RaiseUnderBallLinesSse41(int32_t *const *bg, size_t go, const int32_t *const *ball,
                                              size_t bo, size_t lines, size_t n, int32_t z) {
    RaiseUnderBallLinesBody(bg, go, ball, bo, lines, n, z);
}
PX_TARGET_AVX2 void RaiseUnderBallLinesAvx2(int32_t *const *bg, size_t go, const int32_t *const *ball,
                                            size_t bo, size_t lines, size_t n, int32_t z) {
    RaiseUnderBallLinesBody(bg, go, ball, bo, lines, n, z);
}

}  // namespace

// Entries run scalar, SSE4.1, AVX2. All three share one type, so a swapped order would still
// compile. The header's extern declarations give these const tables external linkage.
const KernelTable<BallGapFn> kBallGap{BallGapScalar, BallGapSse41, BallGapAvx2};
const KernelTable<RaiseUnderBallFn> kRaiseUnderBall{RaiseUnderBallScalar, RaiseUnderBallSse41,
                                                    RaiseUnderBallAvx2};
const KernelTable<BallGapLinesFn> kBallGapLines{BallGapLinesScalar, BallGapLinesSse41, BallGapLinesAvx2};
const KernelTable<RaiseUnderBallLinesFn> kRaiseUnderBallLines{RaiseUnderBallLinesScalar, RaiseUnderBallLinesSse41,
                                                              RaiseUnderBallLinesAvx2};
