// Regions built from pixel colours: an exact colour, a colour interval, and the area
// grown from a point within tolerances. Rows are read through the kernel and decoded
// once into per-pixel values, so every depth is matched by the same row loops.
#include "platform/core/owned_memory.h"
#include "platform/core/pixel_access.h"
#include "platform/view/bitmap_region.h"

#include "pxproc/kernel.h"

#include <algorithm>
#include <memory>

using namespace pxview;

namespace {

// Finds the pixels of a bitmap that match a colour range and combines them, as runs of columns per
// row, into the bitmap's region. The exported calls validate through CheckColorBuild and set up a
// Range; RowReader reads and decodes rows, MatchRow turns them into flags, and AddRuns feeds these
// to a RecordBuilder. SetBitmapRegionPointColor also needs neighbouring rows, so it keeps a mask
// of the whole bitmap and runs FloodFill over it before building. Range and decoded rows must
// share one level16 choice, or unlike values are compared. The region changes only in the closing
// CombineIntoBitmap.
template <typename T> using Plain = std::unique_ptr<T, pxcore::MemoryDeleter>;

// Per-pixel values are either 8-bit red, green, blue packed like a ColorValue, or one
// 16-bit grey level (for 12- and 16-bit grey bitmaps asked with bit 26).
struct Range {
    bool level16;
    // With level16 only index 0 of the bounds is used, for the grey level. Both bounds are
    // inclusive, and a low above its high matches nothing.
    uint32_t low[3];
    uint32_t high[3];
};

bool IsDeepGray(const BitmapDescriptor *bitmap) {
    return pxcore::IsDeepGrey(bitmap->bitsPerPixel, bitmap->colorOrder);
}

bool HasPixelData(const BitmapDescriptor *bitmap) {
    return (bitmap->flags & BITMAP_FLAG_ALLOCATED) && bitmap->width > 0 && bitmap->height > 0 &&
           bitmap->bytesPerLine > 0;
}

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
inline uint32_t Channel(uint32_t v, int c) { return (v >> (8 * c)) & 0xFFu; }

// Decodes one stored row into values in the range's space.
void DecodeRow(const BitmapDescriptor *bitmap, const uint8_t *row, bool level16, uint32_t *out) {
    const int32_t width = bitmap->width, bpp = bitmap->bitsPerPixel;
    const bool rgbOrder = bitmap->colorOrder == BITMAP_ORDER_RGB;
    auto grey = [level16](uint32_t level) {
        if (level16) return level;
        uint32_t high = level >> 8;
        return Pack(high, high, high);
    };
    if (bpp <= 8) {
        // Indexed rows are resolved through a table built for each row. Indexes the palette does
        // not cover fall back to an even grey ramp: at 4 bits, index 5 becomes 5 * 255 / 15 = 85.
        uint32_t colors[256];
        const uint32_t entries = 1u << bpp;
        for (uint32_t k = 0; k < entries; ++k) {
            if (bitmap->palette && (int32_t)k < bitmap->paletteEntries) {
                const PaletteEntry &e = bitmap->palette[k];
                colors[k] = Pack(e.red, e.green, e.blue);
            } else {
                uint32_t level = entries > 1 ? k * 255u / (entries - 1) : 0;
                colors[k] = Pack(level, level, level);
            }
        }
        for (int32_t x = 0; x < width; ++x) out[x] = colors[pxcore::GetIndex(row, (uint32_t)bpp, x)];
        return;
    }
    switch (bpp) {
    case 12:
        // Scaled to 16 bits, so 0xABC becomes 0xABC0 and the top level 4095 becomes 65520, not
        // 65535; level16 bounds are compared on this scale.
        for (int32_t x = 0; x < width; ++x) out[x] = grey(pxcore::Get12(row, x) << 4);
        break;
    case 16:
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = pxcore::Load16(row + 2 * (size_t)x);
            if (bitmap->colorOrder == BITMAP_ORDER_GRAY) {
                out[x] = grey(v);
                continue;
            }
            // Copies the top bits into the freed low ones so that full intensity stays full: 31
            // becomes 248 + 7 = 255 and 16 becomes 128 + 4 = 132. Bit 15 of the pixel is ignored.
            auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
            uint32_t high = widen((v >> 10) & 31), mid = widen((v >> 5) & 31), low = widen(v & 31);
            out[x] = rgbOrder ? Pack(low, mid, high) : Pack(high, mid, low);
        }
        break;
    case 24:
    case 32: {
        const int32_t step = bpp / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + (size_t)x * step;
            out[x] = rgbOrder ? Pack(p[0], p[1], p[2]) : Pack(p[2], p[1], p[0]);
        }
        break;
    }
    default: {  // 48 and 64: the high byte of each sample
        const int32_t step = bpp / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + (size_t)x * step;
            out[x] = rgbOrder ? Pack(p[1], p[3], p[5]) : Pack(p[5], p[3], p[1]);
        }
        break;
    }
    }
}

// Writes exactly 0 or 1 per pixel; FloodFill relies on that, with 2 free for its own mark.
void MatchRow(const uint32_t *values, int32_t width, const Range &range, uint8_t *match) {
    if (range.level16) {
        for (int32_t x = 0; x < width; ++x)
            match[x] = values[x] >= range.low[0] && values[x] <= range.high[0];
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        uint32_t v = values[x];
        match[x] = Channel(v, 0) >= range.low[0] && Channel(v, 0) <= range.high[0] &&
                   Channel(v, 1) >= range.low[1] && Channel(v, 1) <= range.high[1] &&
                   Channel(v, 2) >= range.low[2] && Channel(v, 2) <= range.high[2];
    }
}

// Adds each run of the wanted value as a span whose end is exclusive: flags 0 1 1 0 1 with wanted
// 1 give (1, 3) and (4, 5).
void AddRuns(RecordBuilder &builder, const uint8_t *flags, int32_t width, uint8_t wanted) {
    int32_t x = 0;
    while (x < width) {
        while (x < width && flags[x] != wanted) ++x;
        int32_t start = x;
        while (x < width && flags[x] == wanted) ++x;
        if (start < x) AddRecordSpan(builder, start, x);
    }
}

// Row reading buffers of one build.
struct RowReader {
    Plain<uint8_t> stored;
    Plain<uint32_t> values;
    uint32_t bytes = 0;
    // Must succeed before Read, which overwrites both buffers with each row; whatever is still
    // needed from a row has to be copied out first.
    bool Open(const BitmapDescriptor *bitmap) {
        bytes = (uint32_t)bitmap->bytesPerLine;
        stored.reset((uint8_t *)AllocMemory(bytes));
        values.reset((uint32_t *)AllocMemory((size_t)bitmap->width * sizeof(uint32_t)));
        return stored && values;
    }
    bool Read(const BitmapDescriptor *bitmap, int32_t row, bool level16) {
        if (GetBitmapRow(bitmap, stored.get(), row, bytes) != RES_SUCCESS) return false;
        DecodeRow(bitmap, stored.get(), level16, values.get());
        return true;
    }
};

// Checks shared by the colour builders, in order: descriptor, pixels, mode.
int32_t CheckColorBuild(const BitmapDescriptor *bitmap, int32_t mode) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!HasPixelData(bitmap)) return RES_FAILURE;
    // CombineIntoBitmap leaves the mode check to its callers, so it has to happen here.
    if (mode < REGION_MODE_AND || mode > REGION_MODE_NOT) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t BuildFromRange(BitmapDescriptor *bitmap, const Range &range, int32_t mode) {
    RowReader reader;
    Plain<uint8_t> match((uint8_t *)AllocMemory((size_t)bitmap->width));
    if (!reader.Open(bitmap) || !match) return RES_NO_MEMORY;
    RecordBuilder builder;
    BeginRecord(builder, 0);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        if (!reader.Read(bitmap, y, range.level16)) {
            AbandonRecord(builder);
            return RES_FAILURE;
        }
        MatchRow(reader.values.get(), bitmap->width, range, match.get());
        AddRuns(builder, match.get(), bitmap->width, 1);
        // Called for rows without a match too: no row number is passed, so the record's rows keep
        // step with the bitmap's by this call alone.
        EndRecordRow(builder);
    }
    return CombineIntoBitmap(bitmap, FinishRecord(builder), mode);
}

Range IntervalRange(const BitmapDescriptor *bitmap, ColorValue low, ColorValue high) {
    Range range{};
    // Both ends must carry the flag, otherwise the channel bytes are compared. On 16-bit grey, a
    // flagged exact 0x1234 matches that level alone, while an unflagged 0x121212 matches 0x1200 to
    // 0x12FF, as decoding then keeps just the high byte.
    range.level16 = IsDeepGray(bitmap) && (low & COLOR_VALUE_GRAY16) && (high & COLOR_VALUE_GRAY16);
    if (range.level16) {
        range.low[0] = low & 0xFFFFu;
        range.high[0] = high & 0xFFFFu;
        return range;
    }
    for (int c = 0; c < 3; ++c) {
        range.low[c] = Channel(low, c);
        range.high[c] = Channel(high, c);
    }
    return range;
}

// Grows a stack of (row, column) seeds in ...Alt memory, which can be resized.
struct SeedStack {
    int32_t *items = nullptr;
    uint32_t count = 0, capacity = 0;  // in pairs
    ~SeedStack() { FreeMemoryAlt(items); }
    bool Push(int32_t row, int32_t column) {
        if (count == capacity) {
            // Doubles from 256 pairs. The cap keeps 2 * count + 1 within uint32_t and makes a huge
            // fill fail instead of wrapping.
            uint64_t next = std::max<uint64_t>(256, (uint64_t)capacity * 2);
            if (next > 0x3FFFFFFFu) return false;
            void *grown = ResizeMemoryAlt(items, (size_t)next * 2 * sizeof(int32_t));
            if (!grown) return false;
            items = (int32_t *)grown;
            capacity = (uint32_t)next;
        }
        items[2 * count] = row;
        items[2 * count + 1] = column;
        ++count;
        return true;
    }
};

// Marks (value 2) the pixels of value 1 that are 4-connected to the seed.
bool FloodFill(uint8_t *mask, int32_t width, int32_t height, int32_t row, int32_t column) {
    // Works on whole runs: a popped seed is widened to its full run, the run is marked, and seeds
    // go to the rows above and below. A pass that is not skipped turns at least one 1 into a 2, so
    // the loop ends. When Push fails the mask is left half marked.
    SeedStack stack;
    if (!stack.Push(row, column)) return false;
    while (stack.count) {
        --stack.count;
        int32_t y = stack.items[2 * stack.count], x = stack.items[2 * stack.count + 1];
        uint8_t *line = mask + (size_t)y * width;
        // Several seeds can fall into one run, and the first one popped has then marked it.
        if (line[x] != 1) continue;
        int32_t left = x, right = x;
        while (left > 0 && line[left - 1] == 1) --left;
        while (right + 1 < width && line[right + 1] == 1) ++right;
        std::fill(line + left, line + right + 1, (uint8_t)2);
        for (int32_t ny = y - 1; ny <= y + 1; ny += 2) {
            if (ny < 0 || ny >= height) continue;
            const uint8_t *next = mask + (size_t)ny * width;
            // One seed per touching run is enough. For a run over columns 2..6 next to 1 1 0 1 1
            // in the same columns, seeds go to 2 and 5. A neighbouring run that begins further
            // left is seeded at left and widened when popped. Staying within left..right leaves
            // out diagonal contact.
            for (int32_t nx = left; nx <= right; ++nx)
                if (next[nx] == 1 && (nx == left || next[nx - 1] != 1))
                    if (!stack.Push(ny, nx)) return false;
        }
    }
    return true;
}

// The tolerance in the range's space: bit 26 gives a 16-bit grey tolerance, else the
// channel bytes (the red byte scaled to 16 bits for a grey level).
void ToleranceOf(ColorValue tolerance, bool level16, uint32_t out[3]) {
    if (level16) {
        // Multiplying by 257 maps a byte onto the full 16-bit scale: 2 becomes 514 and 255 becomes
        // 65535.
        out[0] = (tolerance & COLOR_VALUE_GRAY16) ? tolerance & 0xFFFFu : Channel(tolerance, 0) * 257u;
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = Channel(tolerance, c);
}

}  // namespace

int32_t SetBitmapRegionColor(BitmapDescriptor *bitmap, ColorValue color, int32_t mode) {
    int32_t result = CheckColorBuild(bitmap, mode);
    if (result != RES_SUCCESS) return result;
    return BuildFromRange(bitmap, IntervalRange(bitmap, color, color), mode);
}

int32_t SetBitmapRegionColorInterval(BitmapDescriptor *bitmap, ColorValue low, ColorValue high,
                                     int32_t mode) {
    int32_t result = CheckColorBuild(bitmap, mode);
    if (result != RES_SUCCESS) return result;
    return BuildFromRange(bitmap, IntervalRange(bitmap, low, high), mode);
}

int32_t SetBitmapRegionPointColor(BitmapDescriptor *bitmap, int32_t column, int32_t row,
                                  ColorValue lower, ColorValue upper, int32_t mode) {
    int32_t result = CheckColorBuild(bitmap, mode);
    if (result != RES_SUCCESS) return result;
    const int32_t width = bitmap->width, height = bitmap->height;
    if (column < 0 || column >= width || row < 0 || row >= height) return RES_INVALID_PARAMETER;

    Range range{};
    // One flagged tolerance is enough here, unlike in IntervalRange; ToleranceOf scales the other
    // one.
    range.level16 = IsDeepGray(bitmap) && ((lower | upper) & COLOR_VALUE_GRAY16);
    RowReader reader;
    uint64_t maskBytes = (uint64_t)width * (uint64_t)height;
    if (maskBytes > SIZE_MAX || !reader.Open(bitmap)) return RES_NO_MEMORY;
    Plain<uint8_t> mask((uint8_t *)AllocMemory((size_t)maskBytes));
    if (!mask) return RES_NO_MEMORY;

    if (!reader.Read(bitmap, row, range.level16)) return RES_FAILURE;
    uint32_t start = reader.values.get()[column];
    uint32_t below[3], above[3];
    ToleranceOf(lower, range.level16, below);
    ToleranceOf(upper, range.level16, above);
    const int channels = range.level16 ? 1 : 3;
    const uint32_t top = range.level16 ? 0xFFFFu : 0xFFu;
    for (int c = 0; c < channels; ++c) {
        uint32_t s = range.level16 ? start : Channel(start, c);
        // Clamped at both ends instead of wrapping: for byte channels a start of 10 with 20 below
        // and 30 above gives 0..40, and 250 with 30 above ends at 255. The start itself lies in
        // the range, so the seed pixel is 1 in the mask.
        range.low[c] = s > below[c] ? s - below[c] : 0;
        range.high[c] = std::min<uint64_t>((uint64_t)s + above[c], top);
    }

    for (int32_t y = 0; y < height; ++y) {
        if (!reader.Read(bitmap, y, range.level16)) return RES_FAILURE;
        MatchRow(reader.values.get(), width, range, mask.get() + (size_t)y * width);
    }
    if (!FloodFill(mask.get(), width, height, row, column)) return RES_NO_MEMORY;

    // Begun only after the last step that can return early, so no path needs AbandonRecord.
    // Matching pixels that the fill did not reach are still 1 and are left out by asking for 2.
    RecordBuilder builder;
    BeginRecord(builder, 0);
    for (int32_t y = 0; y < height; ++y) {
        AddRuns(builder, mask.get() + (size_t)y * width, width, 2);
        EndRecordRow(builder);
    }
    return CombineIntoBitmap(bitmap, FinishRecord(builder), mode);
}
