// The fast transform's butterflies over kLanes signals side by side, in quads of doubles.
// Vector paths must not fuse a multiply with an add: every path gives the bytes of the
// plain loop.
#include "frequency/fft_kernels.h"

namespace pxfreq {
namespace {

// Four doubles of four signals, read and written wherever a double may be.
typedef double Quad __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
static_assert(kLanes % 4 == 0, "lanes come in quads");

// One radix-2 butterfly on a quad of each of the two rows: p + w q and p - w q.
__attribute__((always_inline)) inline void Butterfly(Quad &pr, Quad &pi, Quad &qr, Quad &qi, const Quad &wr,
                                                     const Quad &wi) {
    const Quad tr = wr * qr - wi * qi;
    const Quad ti = wr * qi + wi * qr;
    qr = pr - tr;
    qi = pi - ti;
    pr = pr + tr;
    pi = pi + ti;
}

#define PX_QUAD(v) (Quad{(v), (v), (v), (v)})
#define PX_AT(p) (*reinterpret_cast<Quad *>(p))

// Stages m and 2m go through memory together, each value taking exactly the operations of
// the two stages in turn, so the result is that of the plain radix-2 loop.
PX_ALWAYS_INLINE void LaneButterfliesBody(double *re, double *im, size_t n, const double *cosT, const double *sinT,
                                          bool inverse) {
    const double sign = inverse ? 1.0 : -1.0;
    size_t m = 2;
    for (; 2 * m <= n; m *= 4) {
        // Stage m (pairs a quarter block apart), then stage 2m (pairs half a block apart).
        const size_t q = m / 2, block = 2 * m, step1 = n / m, step2 = n / block;
        for (size_t j = 0; j < q; ++j) {
            const Quad w1r = PX_QUAD(cosT[j * step1]), w1i = PX_QUAD(sign * sinT[j * step1]);
            const Quad w2r = PX_QUAD(cosT[j * step2]), w2i = PX_QUAD(sign * sinT[j * step2]);
            const Quad w3r = PX_QUAD(cosT[(j + q) * step2]), w3i = PX_QUAD(sign * sinT[(j + q) * step2]);
            for (size_t b = j; b < n; b += block) {
                double *r0 = re + b * kLanes, *i0 = im + b * kLanes;
                double *r1 = r0 + q * kLanes, *i1 = i0 + q * kLanes;
                double *r2 = r1 + q * kLanes, *i2 = i1 + q * kLanes;
                double *r3 = r2 + q * kLanes, *i3 = i2 + q * kLanes;
                for (size_t l = 0; l < kLanes; l += 4) {
                    Quad a0 = PX_AT(r0 + l), b0 = PX_AT(i0 + l), a1 = PX_AT(r1 + l), b1 = PX_AT(i1 + l);
                    Quad a2 = PX_AT(r2 + l), b2 = PX_AT(i2 + l), a3 = PX_AT(r3 + l), b3 = PX_AT(i3 + l);
                    Butterfly(a0, b0, a1, b1, w1r, w1i);
                    Butterfly(a2, b2, a3, b3, w1r, w1i);
                    Butterfly(a0, b0, a2, b2, w2r, w2i);
                    Butterfly(a1, b1, a3, b3, w3r, w3i);
                    PX_AT(r0 + l) = a0, PX_AT(i0 + l) = b0, PX_AT(r1 + l) = a1, PX_AT(i1 + l) = b1;
                    PX_AT(r2 + l) = a2, PX_AT(i2 + l) = b2, PX_AT(r3 + l) = a3, PX_AT(i3 + l) = b3;
                }
            }
        }
    }
    if (m == n) {
        // An odd number of stages: the last one alone.
        const size_t half = m / 2;
        for (size_t j = 0; j < half; ++j) {
            const Quad wr = PX_QUAD(cosT[j]), wi = PX_QUAD(sign * sinT[j]);
            double *pr = re + j * kLanes, *pi = im + j * kLanes;
            double *qr = pr + half * kLanes, *qi = pi + half * kLanes;
            for (size_t l = 0; l < kLanes; l += 4) {
                Quad a0 = PX_AT(pr + l), b0 = PX_AT(pi + l), a1 = PX_AT(qr + l), b1 = PX_AT(qi + l);
                Butterfly(a0, b0, a1, b1, wr, wi);
                PX_AT(pr + l) = a0, PX_AT(pi + l) = b0, PX_AT(qr + l) = a1, PX_AT(qi + l) = b1;
            }
        }
    }
}

void LaneButterfliesScalar(double *re, double *im, size_t n, const double *cosT, const double *sinT, bool inverse) {
    LaneButterfliesBody(re, im, n, cosT, sinT, inverse);
}

PX_TARGET_AVX2 void LaneButterfliesAvx2(double *re, double *im, size_t n, const double *cosT, const double *sinT,
                                        bool inverse) {
    LaneButterfliesBody(re, im, n, cosT, sinT, inverse);
}

}  // namespace

const KernelTable<LaneButterfliesFn> kLaneButterflies = {LaneButterfliesScalar, nullptr, LaneButterfliesAvx2, nullptr};

}  // namespace pxfreq
