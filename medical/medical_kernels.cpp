// Row kernels of the medical family. Table gathers stay scalar loops: the processor's
// gather instructions do not beat one load per sample here. The gathers read eight
// samples into registers before their eight results are stored, so a result row may
// overlay its source row from the same start or before it.
#include "medical/medical_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

inline uint64_t Load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint32_t LoadWord(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Eight samples read one by one (a word load each, which takes fewer instructions than
// cutting them out of wider loads) before their eight results are stored at once.
void MapWordsToBytesScalar(const uint8_t *words, uint8_t *bytes, size_t n, const uint8_t *table) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t eight[8];
        for (size_t k = 0; k < 8; ++k) eight[k] = table[LoadWord(words + 2 * (i + k))];
        std::memcpy(bytes + i, eight, 8);
    }
    for (; i < n; ++i) bytes[i] = table[LoadWord(words + 2 * i)];
}

// Two packed samples (three bytes, little-endian) to their two results.
inline uint64_t GatherPair(uint32_t pair, const uint8_t *table) {
    return static_cast<uint64_t>(table[pair & 0xFFF]) | static_cast<uint64_t>(table[(pair >> 12) & 0xFFF]) << 8;
}

void MapPackedToBytesScalar(const uint8_t *packed, uint8_t *bytes, size_t n, const uint8_t *table) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t *p = packed + i / 2 * 3;
        const uint64_t a = Load64(p);     // pairs 0 and 1, two bytes of pair 2
        const uint32_t b = Load32(p + 8);  // the last byte of pair 2, pair 3
        const uint64_t v = GatherPair(static_cast<uint32_t>(a), table) |
                           GatherPair(static_cast<uint32_t>(a >> 24), table) << 16 |
                           GatherPair(static_cast<uint32_t>((a >> 48) | (static_cast<uint64_t>(b) << 16)), table) << 32 |
                           GatherPair(b >> 8, table) << 48;
        Store64(bytes + i, v);
    }
    for (; i < n; ++i) {
        const uint8_t *p = packed + i / 2 * 3;
        const uint32_t word = p[i & 1] | (static_cast<uint32_t>(p[(i & 1) + 1]) << 8);
        bytes[i] = table[(i & 1) ? word >> 4 : word & 0xFFFu];
    }
}

inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Pixel i of 3 bytes, written last to first: a 4-byte store over the byte before it (the
// last of pixel i - 1, written next) and its own three; pixel 0 byte by byte.
template <typename Sample>
PX_ALWAYS_INLINE void MapToPixels(uint8_t *pixels, size_t n, const uint32_t *table, Sample sample) {
    if (n == 0) return;
    for (size_t i = n - 1; i > 0; --i) Store32(pixels + 3 * i - 1, table[sample(i)] << 8);
    const uint32_t v = table[sample(0)];
    pixels[0] = static_cast<uint8_t>(v);
    pixels[1] = static_cast<uint8_t>(v >> 8);
    pixels[2] = static_cast<uint8_t>(v >> 16);
}

void MapWordsToPixelsScalar(const uint8_t *words, uint8_t *pixels, size_t n, const uint32_t *table) {
    MapToPixels(pixels, n, table, [words](size_t i) {
        return static_cast<uint32_t>(words[2 * i]) | (static_cast<uint32_t>(words[2 * i + 1]) << 8);
    });
}

void MapPackedToPixelsScalar(const uint8_t *packed, uint8_t *pixels, size_t n, const uint32_t *table) {
    MapToPixels(pixels, n, table, [packed](size_t i) {
        const uint8_t *p = packed + i / 2 * 3 + (i & 1);
        const uint32_t word = p[0] | (static_cast<uint32_t>(p[1]) << 8);
        return (i & 1) ? word >> 4 : word & 0xFFFu;
    });
}

void MapWordsScalar(uint16_t *p, size_t n, const uint16_t *table) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint16_t eight[8];
        for (size_t k = 0; k < 8; ++k) eight[k] = table[p[i + k]];
        std::memcpy(p + i, eight, 16);
    }
    for (; i < n; ++i) p[i] = table[p[i]];
}

// One sample of a packed row: an even column is the low 12 bits of the word at 3c / 2, an
// odd one the high 12 bits of the word at 3(c - 1) / 2 + 1.
inline void MapPackedOne(uint8_t *row, size_t c, const uint16_t *table) {
    uint8_t *q = row + c / 2 * 3 + (c & 1);
    uint32_t word = q[0] | (static_cast<uint32_t>(q[1]) << 8);
    if (c & 1) word = (word & 0x000Fu) | static_cast<uint32_t>(table[word >> 4] & 0xFFFu) << 4;
    else word = (word & 0xF000u) | (table[word & 0xFFFu] & 0xFFFu);
    q[0] = static_cast<uint8_t>(word);
    q[1] = static_cast<uint8_t>(word >> 8);
}

void MapPackedScalar(uint8_t *row, size_t first, size_t n, const uint16_t *table) {
    size_t c = first;
    const size_t end = first + n;
    if ((c & 1) && c < end) MapPackedOne(row, c++, table);
    for (; c + 2 <= end; c += 2) {
        uint8_t *q = row + c / 2 * 3;
        const uint32_t pair = q[0] | (static_cast<uint32_t>(q[1]) << 8) | (static_cast<uint32_t>(q[2]) << 16);
        const uint32_t out = (table[pair & 0xFFF] & 0xFFFu) | (table[pair >> 12] & 0xFFFu) << 12;
        q[0] = static_cast<uint8_t>(out);
        q[1] = static_cast<uint8_t>(out >> 8);
        q[2] = static_cast<uint8_t>(out >> 16);
    }
    if (c < end) MapPackedOne(row, c, table);
}

// A field with its top bit set is the field minus 2^n: (f ^ sign) - sign in 16 bits.
template <bool Signed>
PX_ALWAYS_INLINE void MinMaxWordsBody(const uint16_t *words, size_t n, uint32_t shift, uint32_t mask, uint32_t sign,
                                      int32_t *low, int32_t *high) {
    if (n == 0) return;
    const uint16_t m = static_cast<uint16_t>(mask), t = static_cast<uint16_t>(sign);
    if constexpr (Signed) {
        int16_t lo = INT16_MAX, hi = INT16_MIN;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t f = static_cast<uint16_t>((words[i] >> shift) & m);
            const int16_t v = static_cast<int16_t>(static_cast<uint16_t>((f ^ t) - t));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        *low = std::min<int32_t>(*low, lo);
        *high = std::max<int32_t>(*high, hi);
    } else {
        uint16_t lo = UINT16_MAX, hi = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t v = static_cast<uint16_t>((words[i] >> shift) & m);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        *low = std::min<int32_t>(*low, lo);
        *high = std::max<int32_t>(*high, hi);
    }
}

#define PX_MINMAX_WORDS(name, target)                                                                         \
    target void name(const uint16_t *words, size_t n, uint32_t shift, uint32_t mask, uint32_t sign, int32_t *low, \
                     int32_t *high) {                                                                         \
        if (sign) MinMaxWordsBody<true>(words, n, shift, mask, sign, low, high);                              \
        else MinMaxWordsBody<false>(words, n, shift, mask, sign, low, high);                                  \
    }
PX_MINMAX_WORDS(MinMaxWordsScalar, )
PX_MINMAX_WORDS(MinMaxWordsSse41, PX_TARGET_SSE41)
#undef PX_MINMAX_WORDS

PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i FlippedField(const uint16_t *words, __m128i count, __m256i mask,
                                                     __m256i sign) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words));
    return _mm256_xor_si256(_mm256_and_si256(_mm256_srl_epi16(w, count), mask), sign);
}

// 16-bit lanes throughout (the plain loop widens the shift to 32 bits): the field values
// with their top bit flipped when signed, so that one unsigned minimum and maximum serve
// both readings; the flip is undone on the two results.
PX_TARGET_AVX2 void MinMaxWordsAvx2(const uint16_t *words, size_t n, uint32_t shift, uint32_t mask, uint32_t sign,
                                    int32_t *low, int32_t *high) {
    if (n < 32) {
        if (sign) MinMaxWordsBody<true>(words, n, shift, mask, sign, low, high);
        else MinMaxWordsBody<false>(words, n, shift, mask, sign, low, high);
        return;
    }
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(mask)), t = _mm256_set1_epi16(static_cast<int16_t>(sign));
    __m256i lo0 = _mm256_set1_epi16(-1), lo1 = lo0, hi0 = _mm256_setzero_si256(), hi1 = hi0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = FlippedField(words + i, count, m, t), b = FlippedField(words + i + 16, count, m, t);
        lo0 = _mm256_min_epu16(lo0, a);
        hi0 = _mm256_max_epu16(hi0, a);
        lo1 = _mm256_min_epu16(lo1, b);
        hi1 = _mm256_max_epu16(hi1, b);
    }
    if (i < n) {  // the last 32 words again, overlapping: minimum and maximum do not mind
        const __m256i a = FlippedField(words + n - 32, count, m, t), b = FlippedField(words + n - 16, count, m, t);
        lo0 = _mm256_min_epu16(lo0, a);
        hi0 = _mm256_max_epu16(hi0, a);
        lo1 = _mm256_min_epu16(lo1, b);
        hi1 = _mm256_max_epu16(hi1, b);
    }
    __m128i lo = _mm_min_epu16(_mm256_castsi256_si128(_mm256_min_epu16(lo0, lo1)),
                               _mm256_extracti128_si256(_mm256_min_epu16(lo0, lo1), 1));
    __m128i hi = _mm_max_epu16(_mm256_castsi256_si128(_mm256_max_epu16(hi0, hi1)),
                               _mm256_extracti128_si256(_mm256_max_epu16(hi0, hi1), 1));
    // The lowest lane by the minimum-position instruction; the highest as the lowest of
    // the inverted lanes.
    const uint32_t least = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(lo))) & 0xFFFFu;
    const uint32_t most = ~static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi, _mm_set1_epi16(-1))))) & 0xFFFFu;
    *low = std::min(*low, static_cast<int32_t>(least) - static_cast<int32_t>(sign));
    *high = std::max(*high, static_cast<int32_t>(most) - static_cast<int32_t>(sign));
}

PX_ALWAYS_INLINE void MultiplyWordsBody(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t q = (static_cast<uint32_t>(p[i] ^ flip) * percent) / 100u;
        p[i] = static_cast<uint16_t>((q < 65535u ? q : 65535u) ^ flip);
    }
}

PX_ALWAYS_INLINE void AddWordsBody(uint16_t *p, size_t n, uint32_t constant) {
    const uint32_t c = constant < 65535u ? constant : 65535u;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = p[i] + c;
        p[i] = static_cast<uint16_t>(v < 65535u ? v : 65535u);
    }
}

void MultiplyWordsScalar(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    MultiplyWordsBody(p, n, percent, flip);
}
PX_TARGET_SSE41 void MultiplyWordsSse41(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    MultiplyWordsBody(p, n, percent, flip);
}
// With percent = 100a + b: w x percent / 100 = w x a + w x b / 100, rounded down, all in
// 16-bit lanes. The result is monotonic in w, so it saturates exactly for the words above
// T = the largest w whose product stays below 65535 x 100. Below T the sum fits 16 bits.
// The second part F is first taken as f = (w x k) >> 16 for k = floor(b x 65536 / 100),
// which is F or F - 1 (k falls short of b x 65536 / 100 by less than 1, the product by
// less than w / 65536 < 1); the remainder w x b - 100 f, in 0..199 and so exact modulo
// 2^16, tells which. For b a multiple of 25, k is exact and f is F; for b = 0 there is no
// second part.
enum class Hundredths { kNone, kExact, kCorrected };

template <Hundredths Part, bool Flip>
PX_TARGET_AVX2 void MultiplyWordsAvx2Loop(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    const uint32_t whole = percent / 100u, part = percent % 100u;
    const uint32_t top = percent == 0 ? 65535u : std::min(6553499u / percent, 65535u);
    const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(whole)), b = _mm256_set1_epi16(static_cast<int16_t>(part));
    const __m256i k = _mm256_set1_epi16(static_cast<int16_t>((part << 16) / 100u));
    const __m256i hundred = _mm256_set1_epi16(100), ninetyNine = _mm256_set1_epi16(99);
    const __m256i t = _mm256_set1_epi16(static_cast<int16_t>(top)), ones = _mm256_set1_epi16(-1);
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(flip)), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint16_t *q = p + i;
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        if constexpr (Flip) w = _mm256_xor_si256(w, f);
        __m256i sum = _mm256_mullo_epi16(w, a);
        if constexpr (Part != Hundredths::kNone) {
            __m256i fraction = _mm256_mulhi_epu16(w, k);
            if constexpr (Part == Hundredths::kCorrected) {
                const __m256i rest = _mm256_sub_epi16(_mm256_mullo_epi16(w, b), _mm256_mullo_epi16(fraction, hundred));
                fraction = _mm256_sub_epi16(fraction, _mm256_cmpgt_epi16(rest, ninetyNine));  // + 1 where over
            }
            sum = _mm256_add_epi16(sum, fraction);
        }
        const __m256i fits = _mm256_cmpeq_epi16(_mm256_subs_epu16(w, t), zero);
        __m256i r = _mm256_blendv_epi8(ones, sum, fits);
        if constexpr (Flip) r = _mm256_xor_si256(r, f);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), r);
    }
    MultiplyWordsBody(p + i, n - i, percent, flip);
}

template <bool Flip>
PX_TARGET_AVX2 void MultiplyWordsAvx2Part(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    const uint32_t part = percent % 100u;
    if (part == 0) MultiplyWordsAvx2Loop<Hundredths::kNone, Flip>(p, n, percent, flip);
    else if (part % 25u == 0) MultiplyWordsAvx2Loop<Hundredths::kExact, Flip>(p, n, percent, flip);
    else MultiplyWordsAvx2Loop<Hundredths::kCorrected, Flip>(p, n, percent, flip);
}

PX_TARGET_AVX2 void MultiplyWordsAvx2(uint16_t *p, size_t n, uint32_t percent, uint32_t flip) {
    if (flip) MultiplyWordsAvx2Part<true>(p, n, percent, flip);
    else MultiplyWordsAvx2Part<false>(p, n, percent, flip);
}
void AddWordsScalar(uint16_t *p, size_t n, uint32_t constant) { AddWordsBody(p, n, constant); }
PX_TARGET_SSE41 void AddWordsSse41(uint16_t *p, size_t n, uint32_t constant) { AddWordsBody(p, n, constant); }
// min(w + c, 65535) is the saturating 16-bit add.
PX_TARGET_AVX2 void AddWordsAvx2(uint16_t *p, size_t n, uint32_t constant) {
    const __m256i c = _mm256_set1_epi16(static_cast<int16_t>(constant < 65535u ? constant : 65535u));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i *q = reinterpret_cast<__m256i *>(p + i);
        const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
        _mm256_storeu_si256(q, _mm256_adds_epu16(a, c));
        _mm256_storeu_si256(q + 1, _mm256_adds_epu16(b, c));
    }
    AddWordsBody(p + i, n - i, constant);
}

inline uint16_t LineWord(uint32_t w, const WordLine &l) {
    const uint32_t f = (w >> l.inShift) & l.inMask;
    const int64_t x = l.inSign ? static_cast<int64_t>(f ^ l.inSign) - static_cast<int64_t>(l.inSign) : int64_t{f};
    const int64_t sum = x * l.slope + l.intercept;
    const int64_t v = sum >= 0 ? sum >> l.fractionBits : -((-sum) >> l.fractionBits);
    const int64_t y = std::clamp<int64_t>(v, l.low, l.high);
    return static_cast<uint16_t>(((static_cast<uint32_t>(y) & l.outMask) << l.outShift) | (w & l.keep));
}

PX_ALWAYS_INLINE void LineWordsBody(uint16_t *p, size_t n, const WordLine &line) {
    for (size_t i = 0; i < n; ++i) p[i] = LineWord(p[i], line);
}

void LineWordsScalar(uint16_t *p, size_t n, const WordLine &line) { LineWordsBody(p, n, line); }
PX_TARGET_SSE41 void LineWordsSse41(uint16_t *p, size_t n, const WordLine &line) { LineWordsBody(p, n, line); }

// The field as a signed 16-bit lane: a signed field sign-extended, an unsigned one less
// 32768 (its top bit flipped), the 32768 x slope given back through the intercept. The
// products of 16-bit lanes are exact in their two halves, put together as 32-bit lanes,
// offset and limited there, and packed back (with the saturation of the output's kind,
// which the limits make a plain narrowing). Fraction bits are shifted out of the sums
// after 2^bits - 1 is added to the negative ones, which truncates them toward zero.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i TruncatedShift(__m256i sum, __m256i roundUp, __m128i count) {
    const __m256i negative = _mm256_srai_epi32(sum, 31);
    return _mm256_sra_epi32(_mm256_add_epi32(sum, _mm256_and_si256(negative, roundUp)), count);
}

// Sixteen results stored: the whole word, or the field shifted into place beside the
// word's kept bits.
template <bool WholeWord>
PX_TARGET_AVX2 PX_ALWAYS_INLINE void StoreLineWords(uint16_t *q, __m256i y, __m256i w, __m256i outMask,
                                                    __m128i outCount, __m256i keep) {
    if constexpr (!WholeWord)
        y = _mm256_or_si256(_mm256_sll_epi16(_mm256_and_si256(y, outMask), outCount), _mm256_and_si256(w, keep));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), y);
}

template <bool UnsignedOut, bool WholeWord, bool Fraction>
PX_TARGET_AVX2 void LineWordsAvx2Loop(uint16_t *p, size_t n, const WordLine &l) {
    const __m128i inCount = _mm_cvtsi32_si128(static_cast<int>(l.inShift));
    const __m128i outCount = _mm_cvtsi32_si128(static_cast<int>(l.outShift));
    const __m256i inMask = _mm256_set1_epi16(static_cast<int16_t>(l.inMask));
    const uint32_t flip = l.inSign ? l.inSign : 0x8000u;
    const int32_t bias = l.inSign ? 0 : 32768 * l.slope;
    const __m256i flipLanes = _mm256_set1_epi16(static_cast<int16_t>(flip));
    const __m256i signLanes = _mm256_set1_epi16(static_cast<int16_t>(l.inSign));
    const __m256i slope = _mm256_set1_epi16(static_cast<int16_t>(l.slope));
    const __m256i intercept = _mm256_set1_epi32(l.intercept + bias);
    const __m256i low = _mm256_set1_epi32(l.low), high = _mm256_set1_epi32(l.high);
    const __m256i outMask = _mm256_set1_epi16(static_cast<int16_t>(l.outMask));
    const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(l.keep));
    const __m128i fractionCount = _mm_cvtsi32_si128(static_cast<int>(l.fractionBits));
    const __m256i roundUp = _mm256_set1_epi32(static_cast<int32_t>((1u << l.fractionBits) - 1u));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint16_t *q = p + i;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        const __m256i field = WholeWord ? w : _mm256_and_si256(_mm256_srl_epi16(w, inCount), inMask);
        const __m256i x = _mm256_sub_epi16(_mm256_xor_si256(field, flipLanes), signLanes);
        const __m256i lo = _mm256_mullo_epi16(x, slope), hi = _mm256_mulhi_epi16(x, slope);
        __m256i a = _mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), intercept);
        __m256i b = _mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), intercept);
        if constexpr (Fraction) {
            a = TruncatedShift(a, roundUp, fractionCount);
            b = TruncatedShift(b, roundUp, fractionCount);
        }
        a = _mm256_min_epi32(_mm256_max_epi32(a, low), high);
        b = _mm256_min_epi32(_mm256_max_epi32(b, low), high);
        const __m256i y = UnsignedOut ? _mm256_packus_epi32(a, b) : _mm256_packs_epi32(a, b);
        StoreLineWords<WholeWord>(q, y, w, outMask, outCount, keep);
    }
    LineWordsBody(p + i, n - i, l);
}

// An unsigned field, a slope and intercept of 0 or more and limits inside 0..65535: the
// line in 16-bit lanes, the product saturated where its high half is not 0, the intercept
// added with saturation; the limits then take both saturations in.
template <bool WholeWord>
PX_TARGET_AVX2 void LineWordsAvx2Rising(uint16_t *p, size_t n, const WordLine &l) {
    const __m128i inCount = _mm_cvtsi32_si128(static_cast<int>(l.inShift));
    const __m128i outCount = _mm_cvtsi32_si128(static_cast<int>(l.outShift));
    const __m256i inMask = _mm256_set1_epi16(static_cast<int16_t>(l.inMask));
    const __m256i slope = _mm256_set1_epi16(static_cast<int16_t>(l.slope));
    const __m256i intercept = _mm256_set1_epi16(static_cast<int16_t>(l.intercept));
    const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(l.low)), high = _mm256_set1_epi16(static_cast<int16_t>(l.high));
    const __m256i outMask = _mm256_set1_epi16(static_cast<int16_t>(l.outMask));
    const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(l.keep)), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint16_t *q = p + i;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        const __m256i x = WholeWord ? w : _mm256_and_si256(_mm256_srl_epi16(w, inCount), inMask);
        const __m256i over = _mm256_cmpeq_epi16(_mm256_mulhi_epu16(x, slope), zero);  // all ones where it fits
        const __m256i product = _mm256_or_si256(_mm256_mullo_epi16(x, slope), _mm256_xor_si256(over, _mm256_set1_epi16(-1)));
        const __m256i y = _mm256_max_epu16(_mm256_min_epu16(_mm256_adds_epu16(product, intercept), high), low);
        StoreLineWords<WholeWord>(q, y, w, outMask, outCount, keep);
    }
    LineWordsBody(p + i, n - i, l);
}

// The whole word in and out: no shifts, masks or kept bits.
inline bool WholeWordLine(const WordLine &line) {
    return line.inShift == 0 && line.inMask == 0xFFFFu && line.outShift == 0 && line.outMask == 0xFFFFu &&
           line.keep == 0;
}

template <bool Fraction>
PX_TARGET_AVX2 void LineWordsAvx2Fraction(uint16_t *p, size_t n, const WordLine &line) {
    const bool whole = WholeWordLine(line);
    if (whole && line.low >= 0) LineWordsAvx2Loop<true, true, Fraction>(p, n, line);
    else if (whole) LineWordsAvx2Loop<false, true, Fraction>(p, n, line);
    else if (line.low >= 0) LineWordsAvx2Loop<true, false, Fraction>(p, n, line);
    else LineWordsAvx2Loop<false, false, Fraction>(p, n, line);
}

// The whole word in and out takes the short loops.
PX_TARGET_AVX2 void LineWordsAvx2(uint16_t *p, size_t n, const WordLine &line) {
    const bool whole = WholeWordLine(line);
    const bool rising = line.inSign == 0 && line.slope >= 0 && line.intercept >= 0 && line.intercept <= 65535 &&
                        line.low >= 0 && line.fractionBits == 0;
    if (rising && whole) LineWordsAvx2Rising<true>(p, n, line);
    else if (rising) LineWordsAvx2Rising<false>(p, n, line);
    else if (line.fractionBits) LineWordsAvx2Fraction<true>(p, n, line);
    else LineWordsAvx2Fraction<false>(p, n, line);
}

}  // namespace

bool WordLineFits(const WordLine &l) {
    const bool limits = l.low <= l.high && ((l.low >= 0 && l.high <= 65535) || (l.low >= -32768 && l.high <= 32767));
    const bool field = l.inShift < 16 && l.inMask <= 0xFFFFu && (l.inSign == 0 || (l.inSign & l.inMask) == l.inSign);
    return limits && field && l.slope >= -16384 && l.slope <= 16384 && l.intercept >= -(1 << 30) &&
           l.intercept <= (1 << 30) && l.outShift < 16 && l.outMask <= 0xFFFFu && l.keep <= 0xFFFFu &&
           l.fractionBits <= 15;
}

bool LineGivesTable(const WordLine &line, const uint16_t *table) {
    const LineWordsFn words = PickKernel(kLineWords);
    uint16_t probe[512];
    for (uint32_t base = 0; base < 65536u; base += 512u) {
        for (uint32_t i = 0; i < 512u; ++i) probe[i] = static_cast<uint16_t>(base + i);
        words(probe, 512, line);
        if (std::memcmp(probe, table + base, sizeof probe) != 0) return false;
    }
    return true;
}

const KernelTable<LineWordsFn> kLineWords{LineWordsScalar, LineWordsSse41, LineWordsAvx2};
const KernelTable<MultiplyWordsFn> kMultiplyWords{MultiplyWordsScalar, MultiplyWordsSse41, MultiplyWordsAvx2};
const KernelTable<AddWordsFn> kAddWords{AddWordsScalar, AddWordsSse41, AddWordsAvx2};
const KernelTable<MinMaxWordsFn> kMinMaxWords{MinMaxWordsScalar, MinMaxWordsSse41, MinMaxWordsAvx2};
const KernelTable<MapWordsFn> kMapWords{MapWordsScalar};
const KernelTable<MapPackedFn> kMapPacked{MapPackedScalar};
const KernelTable<MapWordsToBytesFn> kMapWordsToBytes{MapWordsToBytesScalar};
const KernelTable<MapPackedToBytesFn> kMapPackedToBytes{MapPackedToBytesScalar};
const KernelTable<MapWordsToPixelsFn> kMapWordsToPixels{MapWordsToPixelsScalar};
const KernelTable<MapPackedToPixelsFn> kMapPackedToPixels{MapPackedToPixelsScalar};
