// Document cleanups against a plain copy of the same bytes: dot removal on an A4 page at
// 300 dpi (2480 x 3508, 1 bit) of text-like glyphs and scattered specks; deskew of an A4
// page of text lines turned 3 degrees, 8-bit grey and 1-bit, measuring alone and turning.
#include "bench/bench_bitmap.h"
#include "tests/support/document_pages.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508;

// Ink (bit 0 under the kernel's black-then-white palette) on white paper: lines of glyphs
// 18 x 26 pixels (rings, bars and bowls) and about 20000 specks of one or two pixels.
struct Page : pxbench::BenchBitmap {
    std::vector<uint8_t> pristine;
    Page() : pxbench::BenchBitmap(kWidth, kHeight, 1) {
        if (!ok) return;
        std::memset(descriptor.data, 0xFF, Bytes());
        uint32_t seed = 2024;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
        auto ink = [this](int32_t y, int32_t x) {
            if (y < 0 || x < 0 || y >= kHeight || x >= kWidth) return;
            descriptor.data[static_cast<size_t>(y) * descriptor.bytesPerLine + x / 8] &=
                static_cast<uint8_t>(~(0x80u >> (x % 8)));
        };
        for (int32_t line = 150; line + 30 < kHeight - 150; line += 48)
            for (int32_t x = 150; x + 18 < kWidth - 150; x += 22) {
                const uint32_t shape = next() % 4;
                for (int32_t dy = 0; dy < 26; ++dy)
                    for (int32_t dx = 0; dx < 18; ++dx) {
                        const bool edge = dy < 3 || dy >= 23 || dx < 3 || dx >= 15;
                        if ((shape == 0 && edge) || (shape == 1 && dx >= 7 && dx < 11) ||
                            (shape == 2 && edge && dy >= 10) || (shape == 3 && (dx < 3 || dy >= 23)))
                            ink(line + dy, x + dx);
                    }
            }
        for (int i = 0; i < 20000; ++i) {
            const int32_t y = static_cast<int32_t>(next() % kHeight), x = static_cast<int32_t>(next() % kWidth);
            ink(y, x);
            if (next() % 2) ink(y + 1, x);
        }
        pristine.assign(descriptor.data, descriptor.data + Bytes());
    }
};

void BM_DocumentPageCopy(benchmark::State &state) {
    Page page;
    std::vector<uint8_t> copy(page.Bytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.descriptor.data, copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.size()));
}

void BM_DotRemoveA4(benchmark::State &state) {
    Page page;
    if (!page.ok) {
        state.SkipWithError("page could not be made");
        return;
    }
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(page.descriptor.data, page.pristine.data(), page.pristine.size());
        state.ResumeTiming();
        DotRemoveOptions options{};
        options.structSize = DOT_REMOVE_OPTIONS_SIZE;
        options.flags = flags;
        options.minWidth = 1, options.minHeight = 1, options.maxWidth = 3, options.maxHeight = 3;
        if (PX_DotRemoveBitmap(&page.descriptor, &options, nullptr, nullptr) != RES_SUCCESS) {
            state.SkipWithError("dot removal failed");
            return;
        }
        if (options.region) DeleteObject(options.region);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_DocumentPageCopy);
// Default sizes; sizes up to 3 x 3 with the single region of what was removed.
BENCHMARK(BM_DotRemoveA4)->Arg(0)->Arg(CLEANUP_USE_SIZE | CLEANUP_SINGLE_REGION)->Unit(benchmark::kMillisecond);

namespace {

constexpr int32_t A4_WIDTH = 2480, A4_HEIGHT = 3508;

// The page at 8 bits (or 1 bit, thresholded), made once for all runs.
const BitmapDescriptor &A4Page(int32_t bitsPerPixel) {
    static pxbench::BenchBitmap grey(A4_WIDTH, A4_HEIGHT, 8);
    static pxbench::BenchBitmap oneBit(A4_WIDTH, A4_HEIGHT, 1);
    static bool made = false;
    if (!made && grey.ok && oneBit.ok) {
        const std::vector<uint32_t> samples = pxtest::TextPageSamples(A4_WIDTH, A4_HEIGHT, 3.0);
        for (int32_t y = 0; y < A4_HEIGHT; ++y) {
            uint8_t *row = grey.descriptor.data + static_cast<size_t>(y) * grey.descriptor.bytesPerLine;
            uint8_t *bits = oneBit.descriptor.data + static_cast<size_t>(y) * oneBit.descriptor.bytesPerLine;
            std::memset(bits, 0, static_cast<size_t>(oneBit.descriptor.bytesPerLine));
            for (int32_t x = 0; x < A4_WIDTH; ++x) {
                const uint32_t v = samples[static_cast<size_t>(y) * A4_WIDTH + x];
                row[x] = static_cast<uint8_t>(v);
                if (v) bits[x >> 3] = static_cast<uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
            }
        }
        made = true;
    }
    return bitsPerPixel == 1 ? oneBit.descriptor : grey.descriptor;
}

void BM_DeskewCopyA4(benchmark::State &state) {
    const BitmapDescriptor &page = A4Page(static_cast<int32_t>(state.range(0)));
    const size_t bytes = static_cast<size_t>(page.bytesPerLine) * page.height;
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data, bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// flags as PX_DeskewBitmap takes them; each run starts from a fresh copy of the page.
void RunDeskew(benchmark::State &state, uint32_t flags, bool extended) {
    const BitmapDescriptor &page = A4Page(static_cast<int32_t>(state.range(0)));
    int32_t angle = 0;
    if (!pxbench::RunOnFreshCopies(state, page, [&](BitmapDescriptor *work) {
            return extended ? PX_DeskewBitmapExt(work, &angle, 1000, 2, 0xFFFFFF, flags)
                            : PX_DeskewBitmap(work, &angle, 0xFFFFFF, flags);
        }))
        return;
    state.counters["angle"] = angle;
}

void BM_DeskewMeasureA4(benchmark::State &state) { RunDeskew(state, DESKEW_MEASURE_ONLY, false); }
void BM_DeskewBandMaskMeasureA4(benchmark::State &state) {
    RunDeskew(state, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH, false);
}
void BM_DeskewA4(benchmark::State &state) { RunDeskew(state, 0, false); }
void BM_DeskewExtMeasureA4(benchmark::State &state) {
    RunDeskew(state, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH, true);
}

}  // namespace

BENCHMARK(BM_DeskewCopyA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskewMeasureA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskewBandMaskMeasureA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskewA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskewExtMeasureA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- border removal and automatic trim of an A4 page ------------------------------------
namespace {

// The glyph page with scanner bands along its four edges, widths wandering by a few
// pixels from row to row.
struct BandedPage : Page {
    BandedPage() {
        if (!ok) return;
        uint32_t seed = 7;
        auto wobble = [&seed] { return seed = seed * 1664525u + 1013904223u, static_cast<int32_t>((seed >> 16) % 5); };
        auto ink = [this](int32_t y, int32_t x) {
            pristine[static_cast<size_t>(y) * descriptor.bytesPerLine + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
        };
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0, w = 110 + wobble(); x < w; ++x) ink(y, x);
            for (int32_t x = kWidth - 70 - wobble(); x < kWidth; ++x) ink(y, x);
        }
        for (int32_t x = 0; x < kWidth; ++x) {
            for (int32_t y = 0, h = 90 + wobble(); y < h; ++y) ink(y, x);
            for (int32_t y = kHeight - 50 - wobble(); y < kHeight; ++y) ink(y, x);
        }
    }
};

void BM_BorderRemoveA4(benchmark::State &state) {
    BandedPage page;
    if (!page.ok) {
        state.SkipWithError("page could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(page.descriptor.data, page.pristine.data(), page.pristine.size());
        state.ResumeTiming();
        if (PX_BorderRemoveBitmap(&page.descriptor, nullptr, nullptr, nullptr) != RES_SUCCESS) {
            state.SkipWithError("border removal failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// The search of the trim rectangle on the 8-bit text page (the crop is a copy).
void BM_AutoTrimRectA4(benchmark::State &state) {
    BitmapDescriptor page = A4Page(8);
    RECT rectangle{};
    for (auto _ : state) {
        if (PX_GetAutoTrimRect(&page, 20, &rectangle) != RES_SUCCESS) {
            state.SkipWithError("trim search failed");
            return;
        }
        benchmark::DoNotOptimize(rectangle);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * A4_WIDTH * A4_HEIGHT);
}

}  // namespace

BENCHMARK(BM_BorderRemoveA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoTrimRectA4)->Unit(benchmark::kMillisecond);

namespace {

// Despeckle of the A4 text page, 8-bit grey and 1 bit, beside BM_DeskewCopyA4's copy of
// the same bytes; each run works on a fresh copy of the page.
void BM_DespeckleA4(benchmark::State &state) {
    pxbench::RunOnFreshCopies(state, A4Page(static_cast<int32_t>(state.range(0))),
                              [](BitmapDescriptor *work) { return PX_DespeckleBitmap(work); });
}

}  // namespace

BENCHMARK(BM_DespeckleA4)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

// Binarisation of a scanned A4 page at 300 dpi, 8-bit grey: the text page's ink at 40 and
// paper at 200 under a light falling off across the page, with grain; each run starts
// from a fresh copy.
namespace {

const BitmapDescriptor &ScannedA4Page() {
    static pxbench::BenchBitmap page(A4_WIDTH, A4_HEIGHT, 8);
    static bool made = false;
    if (!made && page.ok) {
        const std::vector<uint32_t> samples = pxtest::TextPageSamples(A4_WIDTH, A4_HEIGHT, 0.0);
        uint32_t seed = 77;
        for (int32_t y = 0; y < A4_HEIGHT; ++y) {
            uint8_t *row = page.descriptor.data + static_cast<size_t>(y) * page.descriptor.bytesPerLine;
            for (int32_t x = 0; x < A4_WIDTH; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t light = 30 * x / A4_WIDTH, grain = static_cast<int32_t>(seed >> 28) - 8;
                const int32_t v = (samples[static_cast<size_t>(y) * A4_WIDTH + x] ? 200 : 40) - light + grain;
                row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
        made = true;
    }
    return page.descriptor;
}

void BM_AutoBinaryA4(benchmark::State &state) {
    pxbench::RunOnFreshCopies(state, ScannedA4Page(), [](BitmapDescriptor *b) { return PX_AutoBinaryBitmap(b); });
}

void BM_DynamicBinaryA4(benchmark::State &state) {
    const auto dim = static_cast<int32_t>(state.range(0));
    pxbench::RunOnFreshCopies(state, ScannedA4Page(),
                              [dim](BitmapDescriptor *b) { return PX_DynamicBinaryBitmap(b, dim, 30); });
}

}  // namespace

BENCHMARK(BM_AutoBinaryA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicBinaryA4)->Arg(15)->Arg(31)->Unit(benchmark::kMillisecond);

// ---- form pages: hole-punch removal ---------------------------------------------------------
namespace {

// An A4 form page at 300 dpi, 1 bit, made once for all runs: ruled lines across the page
// (a heading rule 6 rows thick, rows of fields every 96 rows, their left and right frame
// rules and a column rule), glyph-like blobs of text between the rules (the glyph page's
// shapes, 18 x 26 pixels), and three punch holes of 80 pixels (about a quarter inch) in
// the left margin, at a quarter, half and three quarters of the height.
const BitmapDescriptor &A4FormPage() {
    static pxbench::BenchBitmap page(kWidth, kHeight, 1);
    static bool made = false;
    if (made || !page.ok) return page.descriptor;
    std::memset(page.descriptor.data, 0xFF, page.Bytes());
    auto ink = [](int32_t y, int32_t x) {
        if (y < 0 || x < 0 || y >= kHeight || x >= kWidth) return;
        page.descriptor.data[static_cast<size_t>(y) * page.descriptor.bytesPerLine + x / 8] &=
            static_cast<uint8_t>(~(0x80u >> (x % 8)));
    };
    auto box = [&ink](int32_t left, int32_t top, int32_t width, int32_t height) {
        for (int32_t y = top; y < top + height; ++y)
            for (int32_t x = left; x < left + width; ++x) ink(y, x);
    };
    constexpr int32_t left = 300, right = kWidth - 150, top = 200, bottom = kHeight - 200;
    box(left, top, right - left, 6);
    for (int32_t y = top + 96; y <= bottom; y += 96) box(left, y, right - left, 3);
    box(left, top, 3, bottom - top);
    box(right - 3, top, 3, bottom - top);
    box(left + (right - left) / 3, top + 96, 3, bottom - top - 96);
    uint32_t seed = 4711;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    for (int32_t line = top + 40; line + 30 < bottom; line += 96)
        for (int32_t x = left + 20; x + 18 < right - 20; x += 22) {
            if (next() % 6 == 0) {
                x += 22;  // a space between words
                continue;
            }
            const uint32_t shape = next() % 4;
            for (int32_t dy = 0; dy < 26; ++dy)
                for (int32_t dx = 0; dx < 18; ++dx) {
                    const bool edge = dy < 3 || dy >= 23 || dx < 3 || dx >= 15;
                    if ((shape == 0 && edge) || (shape == 1 && dx >= 7 && dx < 11) ||
                        (shape == 2 && edge && dy >= 10) || (shape == 3 && (dx < 3 || dy >= 23)))
                        ink(line + dy, x + dx);
                }
        }
    constexpr int32_t radius = 40, column = 120;
    for (int32_t centre : {kHeight / 4, kHeight / 2, 3 * kHeight / 4})
        for (int32_t dy = -radius; dy <= radius; ++dy)
            for (int32_t dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius) ink(centre + dy, column + dx);
    made = true;
    return page.descriptor;
}

void BM_FormPageCopy(benchmark::State &state) { pxbench::CopyReference(state, kWidth, kHeight, 1); }

int32_t PXAPI CountHole(HRGN, const RECT *, int32_t, int32_t, int32_t, int32_t, void *data) {
    ++*static_cast<int32_t *>(data);
    return 1;
}

// Default sizes, counts and side; with the single region of the removed holes.
void BM_HolePunchRemoveA4(benchmark::State &state) {
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    int32_t removed = 0;
    pxbench::RunOnFreshCopies(state, A4FormPage(), [&](BitmapDescriptor *work) {
        HolePunchOptions options{};
        options.structSize = HOLE_PUNCH_OPTIONS_SIZE;
        options.flags = flags;
        removed = 0;
        const int32_t result = PX_HolePunchRemoveBitmap(work, &options, CountHole, &removed);
        if (options.region) DeleteObject(options.region);
        return result;
    });
    state.counters["holes"] = removed;
}

}  // namespace

BENCHMARK(BM_FormPageCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolePunchRemoveA4)->Arg(0)->Arg(CLEANUP_SINGLE_REGION)->Unit(benchmark::kMillisecond);

// ---- form pages: line removal ----------------------------------------------------------------
namespace {

int32_t PXAPI CountLine(HRGN, int32_t, int32_t, int32_t, void *data) {
    ++*static_cast<int32_t *>(data);
    return 1;
}

// Lines of an inch and more, up to 8 rows thick, on the form page: its horizontal rules
// (direction 1) or its frame and column rules (direction 2), plainly or with crossings
// bridged and gaps of 3 columns.
void BM_LineRemoveA4(benchmark::State &state) {
    const int32_t direction = static_cast<int32_t>(state.range(0));
    const uint32_t flags = static_cast<uint32_t>(state.range(1));
    int32_t removed = 0;
    pxbench::RunOnFreshCopies(state, A4FormPage(), [&](BitmapDescriptor *work) {
        LineRemoveOptions options{};
        options.structSize = LINE_REMOVE_OPTIONS_SIZE;
        options.flags = flags;
        options.minLength = 300;
        options.maxAverage = 5;
        options.maxColumn = 8;
        options.maxPercent = 20;
        options.gapLength = 3;
        options.direction = direction;
        removed = 0;
        const int32_t result = PX_LineRemoveBitmap(work, &options, CountLine, &removed);
        if (options.region) DeleteObject(options.region);
        return result;
    });
    state.counters["lines"] = removed;
}

}  // namespace

BENCHMARK(BM_LineRemoveA4)
    ->Args({1, 0})
    ->Args({1, LINE_BRIDGE_CROSSINGS | LINE_USE_GAP | CLEANUP_SINGLE_REGION})
    ->Args({2, 0})
    ->Args({2, LINE_BRIDGE_CROSSINGS | LINE_USE_GAP | CLEANUP_SINGLE_REGION})
    ->Unit(benchmark::kMillisecond);

// ---- page slicing of a scanned A4 page ---------------------------------------------------
// An A4 scan at 300 dpi, 24-bit: grainy paper holding two photographs side by side, a card
// and a block of text lines; the page is only read, so every run slices the same page.
namespace {

const BitmapDescriptor &FourItemScanA4() {
    static pxbench::BenchBitmap page(A4_WIDTH, A4_HEIGHT, 24);
    static bool made = false;
    if (!made && page.ok) {
        struct Box {
            int32_t left, top, right, bottom;
        };
        const Box photos[] = {{200, 250, 1150, 1000}, {1330, 250, 2280, 1000}, {200, 1300, 1000, 1800}};
        const Box text{200, 2100, 2280, 3200};
        uint32_t seed = 4711;
        for (int32_t y = 0; y < A4_HEIGHT; ++y) {
            uint8_t *row = page.descriptor.data + static_cast<size_t>(y) * page.descriptor.bytesPerLine;
            // Lines of words 40 rows high every 60 rows; words 120 to 360 columns, 48 apart.
            const bool textRow = y >= text.top && y < text.bottom && (y - text.top) % 60 < 40;
            uint32_t words = 977u * static_cast<uint32_t>((y - text.top) / 60 + 1);
            int32_t wordEnd = text.left, gapEnd = text.left;
            for (int32_t x = 0; x < A4_WIDTH; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t *p = row + 3 * static_cast<size_t>(x);
                int32_t level = 228 + static_cast<int32_t>(seed >> 28);
                for (const Box &b : photos)
                    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
                        p[0] = static_cast<uint8_t>(40 + (seed >> 25) % 90);
                        p[1] = static_cast<uint8_t>(30 + (seed >> 17) % 100);
                        p[2] = static_cast<uint8_t>(50 + (seed >> 9) % 80);
                        level = -1;
                    }
                if (level >= 0 && textRow && x >= text.left && x < text.right) {
                    if (x >= gapEnd) {
                        words = words * 1664525u + 1013904223u;
                        wordEnd = x + 120 + static_cast<int32_t>((words >> 16) % 240);
                        gapEnd = wordEnd + 48;
                    }
                    if (x < wordEnd) level = 30;
                }
                if (level >= 0) p[0] = p[1] = p[2] = static_cast<uint8_t>(level);
            }
        }
        made = true;
    }
    return page.descriptor;
}

// Frees the slices it is given and counts them.
int32_t PXAPI TakeSlice(BitmapDescriptor *slice, const RECT *, int32_t, void *data) {
    if (slice) {
        FreeBitmap(slice);
        FreeMemoryAlt(slice);
    }
    ++*static_cast<int32_t *>(data);
    return RES_SUCCESS;
}

void BM_SliceCopyA4(benchmark::State &state) { pxbench::CopyReference(state, A4_WIDTH, A4_HEIGHT, 24); }

// flags: 0 straightened, rectangles only; SLICE_DELIVER_BITMAPS with the slices cut;
// SLICE_NO_DESKEW without the skew measurement and the turned copy.
void BM_SliceA4(benchmark::State &state) {
    BitmapDescriptor &page = const_cast<BitmapDescriptor &>(FourItemScanA4());
    SliceOptions options{SLICE_OPTIONS_SIZE, 500, 0xFFFFFF, static_cast<uint32_t>(state.range(0))};
    int32_t slices = 0;
    for (auto _ : state) {
        slices = 0;
        if (PX_SliceBitmap(&page, &options, nullptr, TakeSlice, &slices) != RES_SUCCESS) {
            state.SkipWithError("slicing failed");
            return;
        }
    }
    state.counters["slices"] = slices;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * A4_WIDTH * A4_HEIGHT);
}

}  // namespace

BENCHMARK(BM_SliceCopyA4);
BENCHMARK(BM_SliceA4)->Arg(0)->Arg(SLICE_DELIVER_BITMAPS)->Arg(SLICE_NO_DESKEW)->Unit(benchmark::kMillisecond);
