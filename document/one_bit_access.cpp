// One-bit pixel access: the polarity of a page, the accessor family with its guards and
// storage forms, the choice of accessors by role, row-buffer spans, the white fill of work
// bitmaps and the orientation-aware quarter turn.
#include "document/document.h"

#include "frame/scoped.h"

namespace {

// The guard is a template argument, so each accessor carries only the test it needs. None does no
// test at all: the caller must already know that row and column lie in the bitmap, or memory
// outside it is touched.
enum class Guard { None, Image, Region };

// Both factors are widened to size_t before the multiplication, so the offset of a row deep in a
// large bitmap doesn't overflow 32 bits. A negative row or column would turn into a huge offset,
// so guards have to run first.
inline uint8_t *StoredByte(const BitmapDescriptor *b, int32_t row, int32_t column) {
    return b->data + static_cast<size_t>(row) * static_cast<size_t>(b->bytesPerLine) +
           static_cast<size_t>(column >> 3);
}

// The leftmost pixel of a byte is its top bit. Column 10 lies in byte 1, and 10 & 7 = 2 gives the
// mask 0x80 >> 2 = 0x20.
inline uint8_t Mask(int32_t column) { return static_cast<uint8_t>(0x80u >> (column & 7)); }

template <Guard G>
inline bool Readable(const BitmapDescriptor *b, int32_t row, int32_t column) {
    if constexpr (G == Guard::Image)
        return row >= 0 && column >= 0 && row < b->height && column < b->width;
    else if constexpr (G == Guard::Region)
        return IsPointInBitmapRegion(b, row, column) != 0;
    else
        return true;
}

// A test answers `set` for a set bit (and !set for a clear one), `outside` when the guard
// keeps it from reading.
template <Guard G, bool Buffer, bool Set, int32_t Outside>
int32_t TestBit(const BitmapDescriptor *b, const uint8_t *rowBuffer, int32_t row, int32_t column) {
    // Outside is returned as it stands, not turned round by Set, so a test for set bits and one
    // for clear bits can both answer 1 beyond the guard.
    if (!Readable<G>(b, row, column)) return Outside;
    // In the buffer form the byte is found from the column alone; row serves only the guard. The
    // caller must therefore have loaded that very row into rowBuffer. The direct form never reads
    // rowBuffer.
    const uint8_t byte = Buffer ? rowBuffer[column >> 3] : *StoredByte(b, row, column);
    const bool bit = (byte & Mask(column)) != 0;
    return bit == Set ? 1 : 0;
}

enum class Change { Set, Clear, Invert };

template <Guard G, bool Buffer, Change C>
void ChangeBit(BitmapDescriptor *b, uint8_t *rowBuffer, int32_t row, int32_t column) {
    if (!Readable<G>(b, row, column)) return;
    // The reference makes the change land where the byte came from. In the buffer form the bitmap
    // itself stays unchanged until the caller stores the row back.
    uint8_t &byte = Buffer ? rowBuffer[column >> 3] : *StoredByte(b, row, column);
    if constexpr (C == Change::Set)
        byte = static_cast<uint8_t>(byte | Mask(column));
    else if constexpr (C == Change::Clear)
        byte = static_cast<uint8_t>(byte & ~Mask(column));
    else
        byte = static_cast<uint8_t>(byte ^ Mask(column));
}

}  // namespace

BinaryPolarity GetBinaryPolarity(const BitmapDescriptor *bitmap) {
    PaletteEntry entries[2] = {};
    // Fewer than two entries read back leaves nothing to compare, so it counts as no polarity.
    if (GetBitmapColors(bitmap, 0, 2, entries) != 2) return BINARY_POLARITY_NONE;
    auto black = [](const PaletteEntry &e) { return e.red == 0 && e.green == 0 && e.blue == 0; };
    auto white = [](const PaletteEntry &e) { return e.red == 255 && e.green == 255 && e.blue == 255; };
    // The match is exact: a page whose light entry is 254, 255, 255 gets BINARY_POLARITY_NONE, as
    // does one with two black entries.
    if (black(entries[0])) return white(entries[1]) ? BINARY_POLARITY_BLACK_ZERO : BINARY_POLARITY_NONE;
    if (white(entries[0]) && black(entries[1])) return BINARY_POLARITY_WHITE_ZERO;
    return BINARY_POLARITY_NONE;
}

int32_t CheckCleanupBitmap(const BitmapDescriptor *bitmap) {
    // The null test must come first, since the later tests read the descriptor. A null pointer and
    // an unallocated bitmap give the same code.
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return RES_SUCCESS;
}

// The bitmap must not be null. With a depth other than 1 bit, *polarity is left unwritten; with
// other colours it is written as BINARY_POLARITY_NONE, so use it only after RES_SUCCESS.
int32_t CheckBlackAndWhitePage(const BitmapDescriptor *bitmap, BinaryPolarity *polarity) {
    if (bitmap->bitsPerPixel != 1) return RES_NEEDS_1BIT;
    *polarity = GetBinaryPolarity(bitmap);
    return *polarity == BINARY_POLARITY_NONE ? RES_NOT_BLACK_AND_WHITE : RES_SUCCESS;
}

int32_t CheckRegionFlags(uint32_t flags, uint32_t allowed, const BitmapDescriptor *regionBitmap) {
    if (flags & ~allowed) return RES_INVALID_PARAMETER;
    // CLEANUP_REGION_TO_BITMAP is accepted only together with CLEANUP_SINGLE_REGION, and then
    // regionBitmap has to be given as well.
    if ((flags & CLEANUP_REGION_TO_BITMAP) && !(flags & CLEANUP_SINGLE_REGION)) return RES_INVALID_PARAMETER;
    if ((flags & CLEANUP_REGION_TO_BITMAP) && !regionBitmap) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// ---- the family ---------------------------------------------------------------------------
#define PX_BIT_TEST(name, guard, buffer, set, outside)                                              \
    int32_t name(const BitmapDescriptor *b, const uint8_t *rowBuffer, int32_t row, int32_t column) { \
        return TestBit<Guard::guard, buffer, set, outside>(b, rowBuffer, row, column);               \
    }
#define PX_BIT_CHANGE(name, guard, buffer, change)                                      \
    void name(BitmapDescriptor *b, uint8_t *rowBuffer, int32_t row, int32_t column) {    \
        ChangeBit<Guard::guard, buffer, Change::change>(b, rowBuffer, row, column);      \
    }

// The last two arguments are the bit value that answers 1 and the answer outside the guard. All
// tests share one signature, as do all changes, which lets SelectBitPixelRoles keep them in
// tables.
PX_BIT_TEST(GetPixelBit, None, false, true, 0)
PX_BIT_TEST(GetPixelBitRow, None, true, true, 0)
PX_BIT_CHANGE(SetPixelBit, None, false, Set)
PX_BIT_CHANGE(SetPixelBitRow, None, true, Set)
PX_BIT_CHANGE(ClearPixelBit, None, false, Clear)
PX_BIT_CHANGE(ClearPixelBitRow, None, true, Clear)
PX_BIT_CHANGE(SetPixelBitInRegion, Region, false, Set)
PX_BIT_CHANGE(SetPixelBitInRegionRow, Region, true, Set)
PX_BIT_CHANGE(ClearPixelBitInRegion, Region, false, Clear)
PX_BIT_CHANGE(ClearPixelBitInRegionRow, Region, true, Clear)
PX_BIT_CHANGE(InvertPixelBitInRegion, Region, false, Invert)
PX_BIT_CHANGE(InvertPixelBitInRegionRow, Region, true, Invert)
PX_BIT_TEST(TestPixelBitInImage, Image, false, true, 0)
PX_BIT_TEST(TestPixelBitInImageRow, Image, true, true, 0)
PX_BIT_TEST(TestPixelNotBitInImage, Image, false, false, 0)
PX_BIT_TEST(TestPixelNotBitInImageRow, Image, true, false, 0)
PX_BIT_TEST(TestPixelBitInRegion, Region, false, true, 0)
PX_BIT_TEST(TestPixelBitInRegionRow, Region, true, true, 0)
PX_BIT_TEST(TestPixelNotBitInRegion, Region, false, false, 0)
PX_BIT_TEST(TestPixelNotBitInRegionRow, Region, true, false, 0)
PX_BIT_TEST(TestPixelBitOrOutsideInImage, Image, false, true, 1)
PX_BIT_TEST(TestPixelBitOrOutsideInImageRow, Image, true, true, 1)
PX_BIT_TEST(TestPixelNotBitOrOutsideInImage, Image, false, false, 1)
PX_BIT_TEST(TestPixelNotBitOrOutsideInImageRow, Image, true, false, 1)
PX_BIT_TEST(TestPixelBitOrOutsideInRegion, Region, false, true, 1)
PX_BIT_TEST(TestPixelBitOrOutsideInRegionRow, Region, true, true, 1)
PX_BIT_TEST(TestPixelNotBitOrOutsideInRegion, Region, false, false, 1)
PX_BIT_TEST(TestPixelNotBitOrOutsideInRegionRow, Region, true, false, 1)

#undef PX_BIT_TEST
#undef PX_BIT_CHANGE

bool UsesRowBuffer(const BitmapDescriptor *bitmap) {
    return (bitmap->flags & BITMAP_FLAG_INDIRECT) && !(bitmap->flags & BITMAP_FLAG_ADDRESSABLE);
}

// Only BINARY_POLARITY_BLACK_ZERO is compared, so any other value, BINARY_POLARITY_NONE included,
// is handled as ink on set bits. Callers should settle the polarity first, for instance with
// CheckBlackAndWhitePage. directAlways forces the direct accessors even where UsesRowBuffer holds.
BitPixelRoles SelectBitPixelRoles(const BitmapDescriptor *bitmap, BinaryPolarity polarity, bool directAlways) {
    const bool row = !directAlways && UsesRowBuffer(bitmap);
    const bool region = BitmapHasRegion(bitmap) != 0;
    const bool inkIsClear = polarity == BINARY_POLARITY_BLACK_ZERO;
    BitPixelRoles roles{};
    roles.rowBuffer = row;
    // [row][region]
    const BitPixelTest clearTests[2][2] = {{TestPixelNotBitInImage, TestPixelNotBitInRegion},
                                           {TestPixelNotBitInImageRow, TestPixelNotBitInRegionRow}};
    const BitPixelTest setTests[2][2] = {{TestPixelBitInImage, TestPixelBitInRegion},
                                         {TestPixelBitInImageRow, TestPixelBitInRegionRow}};
    const BitPixelTest setOrOutside[2][2] = {{TestPixelBitOrOutsideInImage, TestPixelBitOrOutsideInRegion},
                                             {TestPixelBitOrOutsideInImageRow, TestPixelBitOrOutsideInRegionRow}};
    const BitPixelTest clearOrOutside[2][2] = {
        {TestPixelNotBitOrOutsideInImage, TestPixelNotBitOrOutsideInRegion},
        {TestPixelNotBitOrOutsideInImageRow, TestPixelNotBitOrOutsideInRegionRow}};
    // Without a region the setters and clearers have no guard, unlike the tests chosen beside
    // them: the caller must keep painting inside the image.
    const BitPixelChange setters[2][2] = {{SetPixelBit, SetPixelBitInRegion}, {SetPixelBitRow, SetPixelBitInRegionRow}};
    const BitPixelChange clearers[2][2] = {{ClearPixelBit, ClearPixelBitInRegion},
                                           {ClearPixelBitRow, ClearPixelBitInRegionRow}};
    roles.foreground = inkIsClear ? clearTests[row][region] : setTests[row][region];
    // Positions outside the guard count as background, so foreground and background are exact
    // opposites everywhere. With ink on clear bits, a position left of column 0 answers 0 as
    // foreground and 1 as background.
    roles.background = inkIsClear ? setOrOutside[row][region] : clearOrOutside[row][region];
    roles.paintBackground = inkIsClear ? setters[row][region] : clearers[row][region];
    roles.paintForeground = inkIsClear ? clearers[row][region] : setters[row][region];
    // Inversion has no unguarded form, so the region guard applies even when the bitmap has no
    // region.
    roles.invert = row ? InvertPixelBitInRegionRow : InvertPixelBitInRegion;
    return roles;
}

// ---- row buffers ---------------------------------------------------------------------------
namespace {

// Applies `op` to the bits of columns first..last, whole bytes at once between the edges.
template <typename Op>
void ForRowBits(uint8_t *row, int32_t first, int32_t last, Op op) {
    if (first > last) return;
    const int32_t firstByte = first >> 3, lastByte = last >> 3;
    // head keeps the bits from first to the end of its byte, tail those from the start of its byte
    // to last. For columns 3..12 they are 0x1F in byte 0 and 0xF8 in byte 1.
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (first & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (last & 7)));
    // A span within one byte needs both masks at once: columns 2..5 give 0x3F & 0xFC = 0x3C.
    // Applying them one after the other would also change neighbouring pixels.
    if (firstByte == lastByte) {
        op(row[firstByte], static_cast<uint8_t>(head & tail));
        return;
    }
    op(row[firstByte], head);
    for (int32_t i = firstByte + 1; i < lastByte; ++i) op(row[i], uint8_t{0xFF});
    op(row[lastByte], tail);
}

}  // namespace

// Both ends are inclusive, and first > last changes nothing. The span isn't clipped to the row, so
// the caller must do that.
void ClearRowBitSpan(uint8_t *rowBuffer, int32_t first, int32_t last) {
    ForRowBits(rowBuffer, first, last, [](uint8_t &b, uint8_t m) { b = static_cast<uint8_t>(b & ~m); });
}

void SetRowBitSpan(uint8_t *rowBuffer, int32_t first, int32_t last) {
    ForRowBits(rowBuffer, first, last, [](uint8_t &b, uint8_t m) { b = static_cast<uint8_t>(b | m); });
}

int32_t TestRowBit(const uint8_t *rowBuffer, int32_t column) {
    return (rowBuffer[column >> 3] & Mask(column)) ? 1 : 0;
}

int32_t TestRowNotBit(const uint8_t *rowBuffer, int32_t column) {
    return (rowBuffer[column >> 3] & Mask(column)) ? 0 : 1;
}

// ---- work bitmaps and turns ---------------------------------------------------------------------
int32_t FillBitmapWhite(BitmapDescriptor *bitmap) {
    SilentStatusCallback silent;
    return FillBitmap(bitmap, MAKE_COLOR_VALUE(255, 255, 255));
}

int32_t CreateWhiteOneBitPage(BitmapDescriptor *work, int32_t width, int32_t height, uint32_t storageFlags) {
    // Entry 0 is white, so a clear bit is paper and GetBinaryPolarity reports
    // BINARY_POLARITY_WHITE_ZERO for this palette.
    const PaletteEntry whiteBlack[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    const int32_t created = CreateBitmap(work, PX_DESCRIPTOR_SIZE, storageFlags, width, height, 1, BITMAP_ORDER_BGR,
                                         whiteBlack, 1, nullptr, 0);
    if (created != RES_SUCCESS) {
        // Clearing the flags drops BITMAP_FLAG_ALLOCATED, so after a failed creation the
        // descriptor doesn't pass for one that holds pixels.
        work->flags = 0;
        return created;
    }
    FillBitmapWhite(work);
    return RES_SUCCESS;
}

int32_t RotateByOrientation(BitmapDescriptor *bitmap, int32_t direction, int32_t startPercent,
                            int32_t endPercent) {
    switch (bitmap->orientation) {
    case 1: case 3: case 6: case 8:
        return RotateBitmapQuarter(bitmap, direction, startPercent, endPercent);
    case 2: case 4: case 5: case 7:
        // For these orientations the turn runs the other way: direction 0 becomes 1, and any other
        // value becomes 0.
        return RotateBitmapQuarter(bitmap, direction == 0 ? 1 : 0, startPercent, endPercent);
    default:
        // An orientation outside 1..8 returns 0 with the bitmap left unturned.
        return 0;
    }
}
