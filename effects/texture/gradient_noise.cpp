// Seeded gradient noise: the random tables, the per-octave lattice over an area and the
// worker frame that the clouds and Perlin effects share.
#include "effects/texture/texture.h"

#include <cmath>
#include <cstring>

namespace {

// The number of entries actually drawn; the rest of the tables repeats them. It is tied to the 511
// masks: a masked cell plus a masked hash reaches 1022, so lookups run into the repeated part
// without another mask.
constexpr uint32_t kDrawnEntries = 512;

// One octave's contribution at a lattice point, given the row's y terms. Both the single
// point sample and the row loop use it, so they agree to the last bit.
inline double OctaveValue(const GradientTables &t, const NoiseLatticeOctave &o, uint32_t x,
                          uint32_t hy0, uint32_t hy1, double dy0, double dy1, double wy0,
                          double wy1, double scale) {
    const uint32_t x0 = o.cell0[x], x1 = o.cell1[x];
    // The row's cell is already hashed, and adding the column's cell and hashing again picks a
    // gradient for each of the four corners around the point.
    const GradientVector &g00 = t.vector[t.hash[x0 + hy0]];
    const GradientVector &g10 = t.vector[t.hash[x1 + hy0]];
    const GradientVector &g01 = t.vector[t.hash[x0 + hy1]];
    const GradientVector &g11 = t.vector[t.hash[x1 + hy1]];
    const double dx0 = o.off0[x], dx1 = o.off1[x];
    const double wx0 = o.fade0[x], wx1 = o.fade1[x];
    // Each corner gives the dot product of its gradient with the offset from that corner, weighted
    // by the fades of both directions. A corner's weight reaches zero at the opposite cell edges,
    // so neighbouring cells join without a seam.
    const double value = (g00.x * dx0 + g00.y * dy0) * wx0 * wy0 +
                         (g10.x * dx1 + g10.y * dy0) * wx1 * wy0 +
                         (g01.x * dx0 + g01.y * dy1) * wx0 * wy1 +
                         (g11.x * dx1 + g11.y * dy1) * wx1 * wy1;
    return value / scale;
}

// Octave 3 is divided by 8, so finer octaves count for less. The shift is defined only for octaves
// below 32.
inline double OctaveScale(uint32_t octave) {
    return static_cast<double>(static_cast<int32_t>(1u << octave));
}

// (s + 0.94) x 0.58 for each pixel of one area row, the octaves summed in increasing
// order from 0.0 as the point sum does.
void NoiseRow(const GradientTables &tables, const NoiseLattice &lattice, uint32_t octaves,
              uint32_t y, uint32_t width, double *out) {
    for (uint32_t x = 0; x < width; ++x)
        out[x] = 0.0;
    for (uint32_t o = 0; o < octaves; ++o) {
        const NoiseLatticeOctave &oct = lattice.octave[o];
        // The y terms are constant along the row, so they are fetched once per octave.
        const uint32_t hy0 = oct.hash0[y], hy1 = oct.hash1[y];
        const double dy0 = oct.off0[y], dy1 = oct.off1[y];
        const double wy0 = oct.fade0[y], wy1 = oct.fade1[y];
        const double scale = OctaveScale(o);
        for (uint32_t x = 0; x < width; ++x)
            out[x] += OctaveValue(tables, oct, x, hy0, hy1, dy0, dy1, wy0, wy1, scale);
    }
    for (uint32_t x = 0; x < width; ++x)
        out[x] = (out[x] + 0.94) * 0.58;
}

} // namespace

// The result depends on the seed and on the exact order of draws: a hash, then x and y pairs until
// one is accepted. Reordering or adding a draw would change every later entry and so the picture
// for a given seed.
void BuildGradientTables(GradientTables *tables, uint32_t seed) {
    RuntimeSrand(seed);
    for (uint32_t i = 0; i < kDrawnEntries; ++i) {
        tables->hash[i] = static_cast<uint32_t>(RuntimeRand()) & 511u;
        double gx = 0.0, gy = 0.0, d = 0.0;
        // Both components lie in -1 .. 0.998046875. The zero vector is refused because it has no
        // direction and would divide by zero below, and points outside the unit circle are refused
        // so that diagonal directions are not favoured.
        do {
            gx = ((RuntimeRand() & 1023) - 512.0) * 0.001953125;
            gy = ((RuntimeRand() & 1023) - 512.0) * 0.001953125;
            d = gx * gx + gy * gy;
        } while (!(d > 0.0 && d <= 1.0));
        const double f = 1.0 / std::sqrt(d);
        tables->vector[i] = GradientVector{f * gx, f * gy};
    }
    // Entry 512 + k equals entry k, which makes the sum of two masked indices wrap around.
    for (uint32_t i = kDrawnEntries; i < static_cast<uint32_t>(kGradientTableEntries); ++i) {
        tables->hash[i] = tables->hash[i - kDrawnEntries];
        tables->vector[i] = tables->vector[i - kDrawnEntries];
    }
}

// The weight is 1 at t = 0, 0.5 at t = -0.5 or 0.5, and 0 at t = -1 or 1. The weights for t and t
// - 1 add up to 1 within a cell: t = 0.25 gives 0.84375 and 0.15625.
double GradientNoiseFade(double t) {
    return (2.0 * std::fabs(t) - 3.0) * t * t + 1.0;
}

// One lattice serves both directions: columns use the cell arrays, rows the hash arrays, and both
// use the offsets and fades. The lattice is emptied first without freeing, so an earlier block
// must be released beforehand. After RES_NO_MEMORY it stays empty; after success the caller owns
// the block and releases it with FreeNoiseLattice.
int32_t BuildNoiseLattice(NoiseLattice *lattice, const GradientTables &tables, uint32_t octaves,
                          uint32_t frequency, uint32_t length) {
    *lattice = NoiseLattice{};
    // Per octave four arrays of 32-bit values and four of doubles, one block for all.
    const uint64_t perOctave = static_cast<uint64_t>(length) * (4 * sizeof(uint32_t) + 4 * sizeof(double));
    const uint64_t headers = static_cast<uint64_t>(octaves) * sizeof(NoiseLatticeOctave);
    // The product of two 32-bit counts and 48 bytes can exceed 64 bits, so it is formed in 128
    // bits and checked before narrowing.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(perOctave) * octaves + headers;
    if (bytes > SIZE_MAX / 2)
        return RES_NO_MEMORY;
    // With no octaves the size is zero, and the minimum still requests a real block.
    void *block = AllocMemory(std::max<size_t>(static_cast<size_t>(bytes), 8));
    if (!block)
        return RES_NO_MEMORY;
    lattice->block = block;
    lattice->octaves = octaves;
    lattice->length = length;
    lattice->octave = static_cast<NoiseLatticeOctave *>(block);
    // Doubles first (after the headers, which are pointer-aligned and so double-aligned),
    // then the 32-bit arrays.
    uint8_t *cursor = static_cast<uint8_t *>(block) + headers;
    double *d = reinterpret_cast<double *>(cursor);
    // The 32-bit arrays start after the doubles of all octaves, not after those of one, so no
    // double array loses its alignment.
    uint32_t *u = reinterpret_cast<uint32_t *>(cursor + static_cast<size_t>(octaves) * length * 4 * sizeof(double));
    const double l = static_cast<double>(length);
    for (uint32_t o = 0; o < octaves; ++o) {
        NoiseLatticeOctave &oct = lattice->octave[o];
        oct.off0 = d;
        oct.off1 = d + length;
        oct.fade0 = d + 2 * static_cast<size_t>(length);
        oct.fade1 = d + 3 * static_cast<size_t>(length);
        d += 4 * static_cast<size_t>(length);
        oct.cell0 = u;
        oct.cell1 = u + length;
        oct.hash0 = u + 2 * static_cast<size_t>(length);
        oct.hash1 = u + 3 * static_cast<size_t>(length);
        u += 4 * static_cast<size_t>(length);
        const double cells = static_cast<double>((1u << o) * frequency);
        for (uint32_t m = 0; m < length; ++m) {
            // With length 100 and 4 cells, m = 30 gives position 1.2: cell 1, offset 0.2 from its
            // near corner and -0.8 from the far one.
            const double pos = static_cast<double>(m) / l * cells;
            const uint32_t cell = static_cast<uint32_t>(pos);
            const double t = pos - static_cast<double>(cell);
            // The cell number wraps only after t is taken, so the pattern repeats every 512 cells
            // while the offsets stay right.
            oct.cell0[m] = cell & 511u;
            oct.cell1[m] = (cell + 1u) & 511u;
            oct.hash0[m] = tables.hash[oct.cell0[m]];
            oct.hash1[m] = tables.hash[oct.cell1[m]];
            oct.off0[m] = t;
            oct.off1[m] = t - 1.0;
            oct.fade0[m] = GradientNoiseFade(t);
            oct.fade1[m] = GradientNoiseFade(t - 1.0);
        }
    }
    return RES_SUCCESS;
}

// Resetting the structure drops the octave pointers, which all point into the freed block.
void FreeNoiseLattice(NoiseLattice *lattice) {
    if (lattice->block)
        FreeMemory(lattice->block);
    *lattice = NoiseLattice{};
}

// x and y count from the area's corner and must be below the lattice length.
double SampleGradientNoise2D(uint32_t x, uint32_t y, uint32_t octave, const GradientTables &tables,
                             const NoiseLattice &lattice) {
    const NoiseLatticeOctave &o = lattice.octave[octave];
    return OctaveValue(tables, o, x, o.hash0[y], o.hash1[y], o.off0[y], o.off1[y], o.fade0[y],
                       o.fade1[y], OctaveScale(octave));
}

// The order of summing and the final constants must match NoiseRow, or the point and row results
// drift apart. A sum of 0 gives 0.5452.
double SumGradientNoiseOctaves(uint32_t x, uint32_t y, uint32_t octaves,
                               const GradientTables &tables, const NoiseLattice &lattice) {
    double s = 0.0;
    for (uint32_t o = 0; o < octaves; ++o)
        s += SampleGradientNoise2D(x, y, o, tables, lattice);
    return (s + 0.94) * 0.58;
}

NoiseColorPair MakeNoiseColorPair(ColorValue first, ColorValue second, uint32_t channels,
                                  uint32_t bitsPerChannel) {
    NoiseColorPair pair{};
    const ColorValue colors[2] = {first, second};
    uint32_t *out[2] = {pair.first, pair.second};
    for (int i = 0; i < 2; ++i) {
        // The colour value holds red in its lowest byte, whereas the pair is stored blue first.
        const uint32_t red = colors[i] & 0xFF, green = (colors[i] >> 8) & 0xFF,
                       blue = (colors[i] >> 16) & 0xFF;
        if (channels == 1) {
            // The weights 2, 5 and 1 add up to 8, and the 4 rounds to nearest: pure red gives 514
            // >> 3 = 64, white stays 255.
            const uint32_t grey = (2 * red + 5 * green + blue + 4) >> 3;
            out[i][0] = out[i][1] = out[i][2] = grey;
        } else {
            out[i][0] = blue;
            out[i][1] = green;
            out[i][2] = red;
        }
        // Multiplying by 257 maps 255 exactly to 65535.
        if (bitsPerChannel == 16)
            for (int c = 0; c < 3; ++c)
                out[i][c] *= 257;
    }
    return pair;
}

int32_t RenderGradientNoise(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                            uint32_t octaves, ColorValue first, ColorValue second,
                            NoiseRowFunction row8, NoiseRowFunction row16, const void *effect) {
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    RowAccessPtr context(raw);
    KernelBuffer<GradientTables> tables = AllocKernelArray<GradientTables>(1);
    if (!tables)
        return RES_NO_MEMORY;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    BuildGradientTables(tables.get(), seed);

    RECT area{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &area);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context.get(), 1, 100, bitmap)
                                     : InitRowProgress(context.get(), 1, 100, bitmap);
    if (result != RES_SUCCESS)
        return result;

    // The area renderer; whatever it answers, the bitmap counts as changed.
    result = [&]() -> int32_t {
        const uint32_t w = static_cast<uint32_t>(std::max(area.right - area.left, 0));
        const uint32_t h = static_cast<uint32_t>(std::max(area.bottom - area.top, 0));
        NoiseLattice lattice;
        // The longer side sets the length, so cells are equally wide and high, and a shorter side
        // uses only the front of the arrays.
        if (BuildNoiseLattice(&lattice, *tables, octaves, frequency, std::max(w, h)) != RES_SUCCESS)
            return RES_NO_MEMORY;
        // Declared only once the lattice exists, this releases it on every later return.
        struct LatticeFree {
            NoiseLattice *l;
            ~LatticeFree() { FreeNoiseLattice(l); }
        } latticeFree{&lattice};
        const NoiseColorPair colors = MakeNoiseColorPair(first, second, channels, bits);
        KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
        if (!row)
            return RES_NO_MEMORY;
        KernelBuffer<double> noise = AllocKernelArray<double>(w);
        if (!noise)
            return RES_NO_MEMORY;
        // The job borrows the tables, lattice and noise row, so a row function must not keep its
        // pointers after this block ends.
        NoiseRowJob job{tables.get(), &lattice, colors, channels, w, noise.get(), effect};
        const NoiseRowFunction paint = bits == 16 ? row16 : row8;
        // The byte position of the area's first column: left 10 with 3 channels of 16 bits gives
        // 60.
        const size_t offset = static_cast<size_t>(std::max(area.left, 0)) * channels * (bits / 8);
        for (int32_t r = area.top; r < area.bottom; ++r) {
            // Reading first keeps whatever the row function leaves alone, such as columns beside
            // the area, when the whole row is written back.
            int32_t answer = ReadRow(context.get(), row.get(), r, nullptr, nullptr);
            if (answer != RES_SUCCESS)
                return answer;
            const uint32_t y = static_cast<uint32_t>(r - area.top);
            NoiseRow(*tables, lattice, octaves, y, w, noise.get());
            paint(job, row.get() + offset, y);
            answer = WriteRow(context.get(), row.get(), r, nullptr, 0);
            if (answer != RES_SUCCESS)
                return answer;
        }
        return h == 0 ? 0 : RES_SUCCESS;
    }();
    context.reset();
    tables.reset();
    MarkBitmapModified(bitmap);
    return result;
}
