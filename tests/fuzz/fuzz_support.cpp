// The fuzz driver's generators: numbers, bitmaps, records that carry their own lengths.
#include "fuzz/fuzz.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pxfuzz {

// Produces random but repeatable arguments for the fuzz calls: plain numbers, bitmaps with odd
// layouts and regions, and option records whose pointers and lengths agree. The draws advance one
// Rng state, so adding, removing or reordering a draw changes what comes after it for the same
// starting state. What the makers hand out is kept in the Call's bitmaps, blocks and lists, so the
// pointers are good only while that Call keeps them. With sane set, values stay in their ordinary
// ranges; without it, limits, wrong sizes and nulls are mixed in. Two registries at the end
// collect the entries and limit cases that other files add during static initialization.
uint64_t Rng::Next() {
    // The step is odd, so the state passes through all 2^64 values before it repeats. The lines
    // below scramble a copy; state_ itself moves only by this sum.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Both ends are included. An empty or reversed range gives low and makes no draw, so the state
// does not advance.
int64_t Rng::Between(int64_t low, int64_t high) {
    if (high <= low) return low;
    // Subtracting as unsigned avoids signed overflow on wide ranges: -5 to 5 gives a span of 11.
    // The full 64-bit range wraps to 0, which the next line must catch before the modulo divides
    // by it.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    return span == 0 ? static_cast<int64_t>(Next()) : low + static_cast<int64_t>(Next() % span);
}

// Draws an integer for a parameter whose type holds typeLow to typeHigh. A Range or Bounded hint
// is first cut to the type; any other kind uses 0 to 16. Sane calls stay inside that range, the
// rest leave it in under half of the draws.
int64_t EdgeOrRange(Rng &rng, const Arg &hint, int64_t typeLow, int64_t typeHigh, bool sane) {
    const bool ranged = hint.kind == Arg::Range || hint.kind == Arg::Bounded;
    const int64_t low = ranged ? std::max(hint.low, typeLow) : std::max<int64_t>(0, typeLow);
    const int64_t high = ranged ? std::min(hint.high, typeHigh) : std::min<int64_t>(16, typeHigh);
    if (sane || rng.Percent(55)) return rng.Between(low, high);
    if (hint.kind == Arg::Bounded) {
        // Bounded marks values that may go only one step past their limits, since large ones can
        // make a call very slow. B(0, 40) yields 0, 40, -1 or 41 here, never INT_MAX.
        const int64_t near[] = {0, low, high, low - 1, high + 1};
        return std::clamp(near[rng.Below(5)], typeLow, typeHigh);
    }
    const int64_t edges[] = {0, 1, -1, typeLow, typeHigh, INT_MIN, INT_MAX, low, high, low - 1, high + 1,
                             2, 3, 255, 256, 4095, 65535, 65536};
    const int64_t v = edges[rng.Below(sizeof(edges) / sizeof(edges[0]))];
    // Clamping keeps the later cast to the parameter's type from wrapping. It also favours the
    // limits of narrow types: with 0 to 255, the edges 256, 4095, 65535, 65536 and INT_MAX all
    // become 255.
    return std::clamp(v, typeLow, typeHigh);
}

// The floating-point counterpart of EdgeOrRange, with -1000 to 1000 when the hint has no range.
// Bounded gets the same far edges as Range here, and nothing is clamped.
double MakeReal(Rng &rng, const Arg &hint, bool sane) {
    const bool ranged = hint.kind == Arg::Range || hint.kind == Arg::Bounded;
    const double low = ranged ? static_cast<double>(hint.low) : -1000.0;
    const double high = ranged ? static_cast<double>(hint.high) : 1000.0;
    // The fraction is k / 2^20 with k at most 1048575, so this branch stops just short of high.
    // For 0 to 100, k = 524288 gives 50.
    if (sane || rng.Percent(60)) return low + (high - low) * (static_cast<double>(rng.Below(1u << 20)) / (1u << 20));
    const double edges[] = {0.0, 1.0, -1.0, 0.5, -0.5, 1e-9, 1e6, -1e6, 1e12, -1e12, low, high, low - 1, high + 1};
    return edges[rng.Below(sizeof(edges) / sizeof(edges[0]))];
}

// Hands out bitmaps in order: first those already in the list that no one has taken, then new
// ones. Each sits behind its own pointer, so a descriptor's address survives growth of the vector.
BitmapDescriptor *Call::NextBitmap() {
    if (handed < bitmaps.size()) return &bitmaps[handed++]->descriptor;
    // handed stays as it is, because no new bitmap joins the list.
    if (!bitmaps.empty() && !sane && rng.Percent(5)) return &bitmaps[0]->descriptor;  // the same bitmap twice
    // Counted together with the push_back below, so that the new bitmap is not handed out again as
    // an unused one.
    ++handed;
    auto owned = std::make_unique<Owned>();
    const BitmapDescriptor *like = bitmaps.empty() ? nullptr : &bitmaps[0]->descriptor;
    if (!bitmaps.empty() && !sane && rng.Percent(5)) {
        // A descriptor without pixels, as a caller might pass for a result.
        owned->descriptor.size = PX_DESCRIPTOR_SIZE;
    } else {
        MakeRandomBitmap(rng, &owned->descriptor, sane, like);
        // A failed creation leaves the flags zero, so made is true only when there are pixels that
        // the library allocated.
        owned->made = (owned->descriptor.flags & BITMAP_FLAG_ALLOCATED) != 0;
    }
    bitmaps.push_back(std::move(owned));
    return &bitmaps.back()->descriptor;
}

// Returns memory filled with noise that the Call owns. Later blocks do not move it, since moving a
// vector keeps its buffer. Zero bytes give null, so callers that need a real pointer ask for at
// least one element. Pointer fields in a record must be overwritten, or the noise would be taken
// for an address.
void *Call::Block(size_t bytes) {
    blocks.emplace_back(bytes);
    std::vector<uint8_t> &block = blocks.back();
    // Words of small numbers, edges and noise, so that records hold plausible fields.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t word;
        switch (rng.Below(8)) {
        case 0: word = 0; break;
        case 1: word = 1; break;
        case 2: word = UINT32_MAX; break;
        case 3: word = static_cast<uint32_t>(rng.Next()); break;
        case 4: word = rng.Below(65536); break;
        default: word = rng.Below(256); break;
        }
        std::memcpy(block.data() + i, &word, 4);
    }
    // Fills the tail that is no whole word: for 10 bytes the loop above writes offsets 0 and 4,
    // this one bytes 8 and 9.
    for (size_t i = bytes & ~size_t{3}; i < bytes; ++i) block[i] = static_cast<uint8_t>(rng.Next());
    return block.empty() ? nullptr : block.data();
}

Call::~Call() {
    // MakeList enters each list here once, so each is destroyed once. The bitmaps and blocks are
    // released after this body, with the members that hold them.
    for (BitmapList list : lists) DestroyBitmapList(list);
}

std::string Describe(const BitmapDescriptor &b) {
    std::string s = std::to_string(b.width) + " x " + std::to_string(b.height) + ", " +
                    std::to_string(b.bitsPerPixel) + " bits, order " + std::to_string(b.colorOrder) +
                    ", orientation " + std::to_string(b.orientation) + ", bits " + std::to_string(b.lowBit) +
                    ".." + std::to_string(b.highBit) + ", flags 0x" + [&] {
                        // std::to_string prints decimal only, hence the detour. Eight hex digits
                        // and the terminator fit in 16.
                        char text[16];
                        std::snprintf(text, sizeof text, "%x", b.flags);
                        return std::string(text);
                    }();
    if (b.grayLUT) s += ", grey table of " + std::to_string(b.grayLUTEntries);
    if (b.regionData) {
        RECT r{};
        GetBitmapRegionBounds(&b, nullptr, &r);
        s += ", region bounds (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
             std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
    }
    return s;
}

// Creates a bitmap of random shape and noise, then alters the finished descriptor: orientation,
// grey bit range, grey table, region. When creation fails, b is an empty descriptor with only its
// size set, so callers test the allocated flag.
void MakeRandomBitmap(Rng &rng, BitmapDescriptor *b, bool sane, const BitmapDescriptor *like) {
    // The draws below repeat the lengths of these two arrays as 14 and 4; a new element needs the
    // matching number changed as well.
    static const int depths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64};
    static const int orders[] = {BITMAP_ORDER_RGB, BITMAP_ORDER_BGR, BITMAP_ORDER_GRAY, BITMAP_ORDER_ALT};
    // Size and depth are copied from like independently, so operations on two bitmaps meet both
    // matching and clashing pairs. The tests for zero skip a first bitmap that is an empty
    // descriptor.
    const bool same = like && like->width > 0 && rng.Percent(70);
    const bool likeDepth = like && like->bitsPerPixel > 0 && rng.Percent(50);
    const int bpp = likeDepth ? like->bitsPerPixel : depths[rng.Below(14)];
    const int width = same ? like->width : 1 + static_cast<int>(rng.Below(rng.Percent(85) ? 17 : 70));
    const int height = same ? like->height : 1 + static_cast<int>(rng.Below(rng.Percent(85) ? 13 : 40));
    int order = orders[rng.Below(4)];
    // Raises the share of grey at 16 bits from 25 to 55 percent, so the deep grey branch below is
    // reached more often.
    if (bpp == 16 && rng.Percent(40)) order = BITMAP_ORDER_GRAY;
    const int orientation = static_cast<int>(rng.Below(9));

    std::vector<PaletteEntry> palette;
    if (bpp <= 8 && rng.Percent(50)) {
        // One entry for each possible pixel value: 16 for 4 bits, 256 for 8.
        palette.resize(size_t{1} << bpp);
        for (PaletteEntry &e : palette) {
            const uint32_t v = static_cast<uint32_t>(rng.Next());
            e.red = static_cast<uint8_t>(v), e.green = static_cast<uint8_t>(v >> 8), e.blue = static_cast<uint8_t>(v >> 16);
        }
    }
    // Rows are padded to whole 32-bit words. A row of 5 pixels at 24 bits is 120 bits, which
    // rounds up to 4 words or 16 bytes.
    const size_t bytes = (static_cast<size_t>(width) * bpp + 31) / 32 * 4 * static_cast<size_t>(height);
    std::vector<uint8_t> data(bytes);
    for (uint8_t &byte : data) byte = static_cast<uint8_t>(rng.Next());
    if (CreateBitmap(b, PX_DESCRIPTOR_SIZE, 0, width, height, bpp, order, palette.empty() ? nullptr : palette.data(),
                     orientation == 0 ? 1 : orientation, data.data(), data.size()) != RES_SUCCESS) {
        *b = BitmapDescriptor{};
        b->size = PX_DESCRIPTOR_SIZE;
        return;
    }
    if (orientation == 0) b->orientation = 0;  // stored 0 reads as 1

    // Tests the order the library stored in the descriptor, not the one that was asked for.
    const bool deepGrey = (bpp == 12 || bpp == 16) && b->colorOrder == BITMAP_ORDER_GRAY;
    if (deepGrey) {
        if (rng.Percent(30)) {
            // At 12 bits a sane pair satisfies 0 <= lowBit <= highBit <= 11. Otherwise lowBit runs
            // from -1 to 11 and highBit from -1 to 13, so the pair can also be reversed.
            b->lowBit = static_cast<int32_t>(rng.Between(sane ? 0 : -1, bpp - 1));
            b->highBit = static_cast<int32_t>(rng.Between(sane ? b->lowBit : -1, sane ? bpp - 1 : bpp + 1));
            if (!sane && rng.Percent(10)) b->highBit = rng.Percent(50) ? INT_MAX : INT_MIN;
        }
        if (rng.Percent(10)) b->flags |= BITMAP_FLAG_SIGNED;
        if (rng.Percent(15)) {
            static const uint32_t counts[] = {2, 256, 4096, 65536};
            const uint32_t entries = counts[rng.Below(4)];
            // The table leaves this function with the descriptor, so it comes from the library's
            // allocator and not from a local vector. Pointer, entry count and flag are set
            // together, and only if the allocation succeeded.
            auto *table = static_cast<PaletteEntry *>(AllocMemoryAlt(entries * sizeof(PaletteEntry)));
            if (table) {
                for (uint32_t i = 0; i < entries; ++i) {
                    const uint32_t v = static_cast<uint32_t>(rng.Next());
                    table[i].red = static_cast<uint8_t>(v), table[i].green = static_cast<uint8_t>(v >> 8);
                    table[i].blue = static_cast<uint8_t>(v >> 16);
                }
                b->grayLUT = table;
                b->grayLUTEntries = entries;
                b->flags |= BITMAP_FLAG_LUT_PALETTE;
            }
        }
    }

    RECT r{};
    // Draws 0 to 3 fall to the default, so about a third of the bitmaps keep no region.
    switch (rng.Below(11)) {
    case 4: case 5:  // partial
        r.left = static_cast<int32_t>(rng.Below(width));
        r.top = static_cast<int32_t>(rng.Below(height));
        // Keeps at least one column and stays within the bitmap: with width 10 and left 7, right
        // is 8, 9 or 10.
        r.right = r.left + 1 + static_cast<int32_t>(rng.Below(width - r.left));
        r.bottom = r.top + 1 + static_cast<int32_t>(rng.Below(height - r.top));
        SetBitmapRegionRect(b, nullptr, &r, REGION_MODE_SET);
        break;
    case 6:  // elliptic, partly beyond the bitmap
        r = RECT{-1, 0, width + 1, height};
        SetBitmapRegionRectShape(b, nullptr, &r, REGION_MODE_SET);
        break;
    case 7:  // empty
        r = RECT{2, 2, 2, 2};
        SetBitmapRegionRect(b, nullptr, &r, REGION_MODE_SET);
        break;
    case 8:  // wholly outside
        r = RECT{width + 2, height + 1, width + 9, height + 5};
        SetBitmapRegionRect(b, nullptr, &r, REGION_MODE_SET);
        break;
    case 9: {  // a frame: two rectangles with a hole between
        r = RECT{0, 0, width, height};
        SetBitmapRegionRect(b, nullptr, &r, REGION_MODE_SET);
        // A 9 x 9 bitmap loses 3 to 6 in both directions. When width and height are both below 3,
        // the thirds round to 0 and the hole covers the whole bitmap.
        RECT hole{width / 3, height / 3, width - width / 3, height - height / 3};
        SetBitmapRegionRect(b, nullptr, &hole, REGION_MODE_MINUS_GIVEN);
        break;
    }
    case 10: {  // a row or two reaching far past both sides (regions keep what lies outside)
        const int32_t row = static_cast<int32_t>(rng.Below(height));
        // The sides are 2^30 - 1 from zero, so right minus left is 2147483646 and still fits in 32
        // bits. On the last row the second row lies below the bitmap.
        r = RECT{-1073741823, row, 1073741823, row + 1 + static_cast<int32_t>(rng.Below(2))};
        SetBitmapRegionRect(b, nullptr, &r, REGION_MODE_SET);
        break;
    }
    default:
        break;
    }
}

// Builds a kernel whose matrix runs on past the fixed fields, in one block sized for width times
// height cells.
UserFilterKernel *MakeUserKernel(Call &c) {
    const uint32_t w = c.sane ? 1 + c.rng.Below(5) : c.rng.Below(8), h = c.sane ? 1 + c.rng.Below(5) : c.rng.Below(8);
    // At least one cell, so the matrix has storage even when a side is 0.
    const size_t cells = std::max<size_t>(size_t{w} * h, 1);
    auto *k = static_cast<UserFilterKernel *>(c.Block(offsetof(UserFilterKernel, matrix) + cells * sizeof(int32_t)));
    k->size = c.sane || c.rng.Percent(85) ? USER_FILTER_KERNEL_SIZE : 0;
    k->width = w, k->height = h;
    // For width 5 a sane centre is 0 to 4; otherwise -1 to 5, one step outside at either end.
    // Height follows the same rule.
    k->centerX = static_cast<int32_t>(c.rng.Between(c.sane ? 0 : -1, w == 0 ? 0 : w - (c.sane ? 1 : 0)));
    k->centerY = static_cast<int32_t>(c.rng.Between(c.sane ? 0 : -1, h == 0 ? 0 : h - (c.sane ? 1 : 0)));
    // Only calls that are not sane can get a divisor of 0.
    k->divisor = c.sane ? 1 + c.rng.Below(9) : c.rng.Below(4);
    k->offset = static_cast<int32_t>(c.rng.Between(-300, 300));
    k->type = c.rng.Below(c.sane ? 3 : 5);
    for (size_t i = 0; i < cells; ++i) k->matrix[i] = static_cast<int32_t>(c.rng.Between(-9, 9));
    return k;
}

BinaryFilterKernel *MakeBinaryKernel(Call &c) {
    // The matrix is square, so one number gives both sides; 0 and sizes above 5 appear only when
    // the call is not sane.
    const uint32_t n = c.sane ? 1 + c.rng.Below(5) : c.rng.Below(8);
    const size_t cells = std::max<size_t>(size_t{n} * n, 1);
    auto *k = static_cast<BinaryFilterKernel *>(c.Block(offsetof(BinaryFilterKernel, matrix) + cells * sizeof(int32_t)));
    k->size = c.sane || c.rng.Percent(85) ? BINARY_FILTER_KERNEL_SIZE : 0;
    k->maximum = c.rng.Below(2);
    k->dimension = n;
    // About one cell in five is marked unused, so patterns with gaps are tried too.
    for (size_t i = 0; i < cells; ++i)
        k->matrix[i] = c.rng.Percent(20) ? BINARY_CELL_UNUSED : static_cast<int32_t>(c.rng.Between(-20, 20));
    return k;
}

SpatialFilterKernel *MakeSpatialKernel(Call &c) {
    // Sane dimensions are odd, 1, 3 or 5, and so have a middle cell. The others run from 0 to 9,
    // even ones included.
    const uint32_t n = c.sane ? 1 + 2 * c.rng.Below(3) : c.rng.Below(10);
    const size_t cells = std::max<size_t>(size_t{n} * n, 1);
    auto *k = static_cast<SpatialFilterKernel *>(c.Block(offsetof(SpatialFilterKernel, matrix) + cells * sizeof(int32_t)));
    k->size = c.sane || c.rng.Percent(85) ? SPATIAL_FILTER_KERNEL_SIZE : 0;
    k->divisor = static_cast<int32_t>(c.sane ? 1 + c.rng.Below(9) : c.rng.Between(-2, 9));
    k->bias = static_cast<int32_t>(c.rng.Between(-128, 128));
    k->dimension = n;
    for (size_t i = 0; i < cells; ++i) k->matrix[i] = static_cast<int32_t>(c.rng.Between(-9, 9));
    return k;
}

// Options with fields around their limits; the height table, when there is one, a block
// of 256 random entries (the pointer is never left random).
BumpMapOptions *MakeBumpMapOptions(Call &c) {
    auto *o = static_cast<BumpMapOptions *>(c.Block(sizeof(BumpMapOptions)));
    const uint32_t r = c.rng.Below(20);
    // Of the 20 draws, 17 give the right size, one gives 48 and two give 0, unless the call is
    // sane.
    o->size = c.sane || r < 17 ? BUMP_MAP_OPTIONS_SIZE : (r == 17 ? 48u : 0u);
    // Calls that are not sane may go up to 2 past either limit. In an unsigned field a value below
    // zero wraps: -2 becomes 4294967294.
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    o->azimuth = around(-360, 360);
    o->elevation = static_cast<uint32_t>(around(0, 180));
    o->depth = c.sane ? static_cast<int32_t>(1 + c.rng.Below(8)) : around(-8, 8);
    o->originX = around(-24, 24), o->originY = around(-24, 24);
    o->destX = around(-24, 24), o->destY = around(-24, 24);
    o->tiled = c.rng.Below(3);
    o->intensity = around(-1000, 1000), o->brightness = around(-1000, 1000);
    o->heightTable = c.rng.Percent(30) ? static_cast<const uint32_t *>(c.Block(256 * sizeof(uint32_t))) : nullptr;
    return o;
}

// A functional light of any group, its profile a real array of the length it gives.
FunctionalLightOptions *MakeFunctionalLightOptions(Call &c) {
    auto *o = static_cast<FunctionalLightOptions *>(c.Block(sizeof(FunctionalLightOptions)));
    const uint32_t r = c.rng.Below(20);
    o->size = c.sane || r < 17 ? FUNCTIONAL_LIGHT_OPTIONS_SIZE : (r == 17 ? 48u : 0u);
    auto around = [&c](int64_t low, int64_t high) {
        return c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2);
    };
    o->amount = static_cast<uint32_t>(around(0, 10000));
    o->level1 = static_cast<uint32_t>(around(0, 100));
    o->level2 = static_cast<uint32_t>(around(0, 100));
    o->level3 = static_cast<uint32_t>(around(0, 100));
    o->angle = static_cast<int32_t>(around(-18000, 18000));
    o->phase = static_cast<int32_t>(around(-18000, 18000));
    o->x = static_cast<uint32_t>(around(0, 24));
    o->y = static_cast<uint32_t>(around(0, 24));
    // First and last type of each group; the draw takes any number between them, or up to 2 beyond
    // when not sane.
    static const uint32_t groups[3][2] = {{0x1001, 0x1008}, {0x2050, 0x20A0}, {0x4040, 0x4080}};
    const auto &g = groups[c.rng.Below(3)];
    o->type = static_cast<uint32_t>(around(g[0], g[1]));
    o->profileLength = static_cast<uint32_t>(c.sane ? 2 + c.rng.Below(8) : c.rng.Below(10));
    const bool none = !c.sane && c.rng.Percent(10);
    // A length of 0 still gets one element, so the pointer is null only when none was drawn.
    o->profile = none ? nullptr : static_cast<const int32_t *>(c.Block(sizeof(int32_t) * std::max(o->profileLength, 1u)));
    return o;
}

// Mark search records, `count` of them: sizes, scales and rectangles about a small bitmap,
// each record's points a real array of room for its maximum (or, now and then, null).
RegMarkSearchOptions *MakeRegMarkSearchOptions(Call &c, size_t count) {
    auto *records = static_cast<RegMarkSearchOptions *>(c.Block(sizeof(RegMarkSearchOptions) * count));
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    for (size_t i = 0; i < count; ++i) {
        RegMarkSearchOptions &r = records[i];
        const uint32_t s = c.rng.Below(20);
        r.structSize = c.sane || s < 17 ? REG_MARK_SEARCH_OPTIONS_SIZE : (s == 17 ? 52u : 0u);
        r.type = c.sane || c.rng.Percent(90) ? 0u : 1u;
        // Without the floor at 0, a draw of -1 would turn into a width of about four billion.
        r.width = static_cast<uint32_t>(std::max(around(1, 40), 0));
        r.height = static_cast<uint32_t>(std::max(around(1, 40), 0));
        r.minimumScale = static_cast<uint32_t>(std::max(around(0, 150), 0));
        // Built on the minimum, so the two scales are in order until the swap below reverses them
        // on purpose in a few calls.
        r.maximumScale = r.minimumScale + static_cast<uint32_t>(std::max(around(0, 150), 0));
        if (!c.sane && c.rng.Percent(5)) std::swap(r.minimumScale, r.maximumScale);
        r.left = around(-8, 40), r.top = around(-8, 40);
        // Sane rectangles are never reversed; otherwise the added size can be -2 and place right
        // before left.
        r.right = r.left + around(0, 72), r.bottom = r.top + around(0, 72);
        r.maximumMarks = static_cast<uint32_t>(std::max(around(1, 4), 0));
        r.points = c.sane || c.rng.Percent(95)
                       ? static_cast<POINT *>(c.Block(sizeof(POINT) * std::max<uint32_t>(r.maximumMarks, 1)))
                       : nullptr;
        r.found = 77;
    }
    return records;
}

// Input planes are bitmaps; output planes empty descriptors the operation fills.
ColorPlaneBitmaps *MakePlanes(Call &c, bool inputs) {
    auto *planes = static_cast<ColorPlaneBitmaps *>(c.Block(sizeof(ColorPlaneBitmaps)));
    // Each slot is assigned on every path, since the block starts out as noise and not as valid
    // pointers.
    for (BitmapDescriptor *&plane : planes->plane) {
        if (!c.sane && c.rng.Percent(5)) {
            plane = nullptr;
            continue;
        }
        if (inputs) {
            plane = c.NextBitmap();
            continue;
        }
        auto owned = std::make_unique<Owned>();
        owned->descriptor.size = PX_DESCRIPTOR_SIZE;
        // An output plane joins the Call's bitmaps so that it lives as long as the others. Raising
        // handed with it keeps NextBitmap from later giving out this empty descriptor as an input.
        c.bitmaps.push_back(std::move(owned));
        ++c.handed;
        plane = &c.bitmaps.back()->descriptor;
    }
    return planes;
}

// The array of four pointers and the tables of 1024 bytes are all blocks of the Call, so they last
// equally long.
const uint8_t *const *MakeToneTables(Call &c) {
    auto *tables = static_cast<const uint8_t **>(c.Block(4 * sizeof(uint8_t *)));
    for (int i = 0; i < 4; ++i)
        tables[i] = !c.sane && c.rng.Percent(5) ? nullptr : static_cast<const uint8_t *>(c.Block(256 * 4));
    return tables;
}

// Makes a list of up to 12 small bitmaps, or of none to 3 made like the Call's first one. Items
// that could not be created are left out, so the list may be shorter than the number drawn.
BitmapList MakeList(Call &c) {
    if (!c.sane && c.rng.Percent(3)) return nullptr;
    BitmapList list = nullptr;
    if (CreateBitmapList(&list) != RES_SUCCESS) return nullptr;
    // Entered before it is filled, so the destructor releases it whatever happens to the items.
    c.lists.push_back(list);
    // Now and then a longer list (a cell pattern of dimension 3 takes ten) whose items mix
    // 8-, 2-, 24- and 48-bit bitmaps, some of them white.
    const bool mixed = c.rng.Percent(40);
    const uint32_t items = mixed ? 1 + c.rng.Below(12) : c.rng.Below(4);
    for (uint32_t i = 0; i < items; ++i) {
        BitmapDescriptor item{};
        const BitmapDescriptor *like = c.bitmaps.empty() ? nullptr : &c.bitmaps[0]->descriptor;
        if (mixed) {
            static const int depths[] = {8, 2, 24, 48};
            const int bpp = depths[c.rng.Below(4)];
            const int width = 1 + static_cast<int>(c.rng.Below(12)), height = 1 + static_cast<int>(c.rng.Below(12));
            // The same padding to 32-bit words as in MakeRandomBitmap: 12 pixels at 48 bits take
            // 72 bytes a row.
            std::vector<uint8_t> data((static_cast<size_t>(width) * bpp + 31) / 32 * 4 * static_cast<size_t>(height));
            const bool white = c.rng.Percent(30);
            for (uint8_t &byte : data) byte = white ? 0xFF : static_cast<uint8_t>(c.rng.Next());
            if (CreateBitmap(&item, PX_DESCRIPTOR_SIZE, 0, width, height, bpp, BITMAP_ORDER_BGR, nullptr, 1, data.data(),
                             data.size()) != RES_SUCCESS)
                item = BitmapDescriptor{};
        } else {
            MakeRandomBitmap(c.rng, &item, c.sane, like);
        }
        if (item.flags & BITMAP_FLAG_ALLOCATED) {
            // After a successful insert the list is responsible for the pixels; only a refused
            // item is freed here.
            if (InsertBitmapListItem(list, -1, &item) != RES_SUCCESS) FreeBitmap(&item);
        }
    }
    return list;
}

// The table is created on first use, so entries can register from static initializers in other
// files, whichever of them runs first.
std::vector<Entry> &Table() {
    static std::vector<Entry> table;
    return table;
}

// The 0 has no meaning of its own; it lets a namespace-scope constant be initialized by the call,
// which is how entries are registered. Names are not checked for duplicates.
int Register(Entry entry) {
    Table().push_back(std::move(entry));
    return 0;
}

// Built on first use for the same reason as Table.
std::vector<LimitCase> &LimitCases() {
    static std::vector<LimitCase> cases;
    return cases;
}

// Limit cases take no Call and no random input: each run function sets up its own fixed arguments
// and returns the result code.
int RegisterLimitCase(const char *name, std::function<int32_t()> run) {
    LimitCases().push_back({name, std::move(run)});
    return 0;
}

}  // namespace pxfuzz
