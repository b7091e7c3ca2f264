// Regions, progress and stopping: an operation changes only the pixels inside the
// bitmap's region, reports its progress, and a callback that answers anything but 1
// stops it with that answer, leaving the rows already written changed.
#include <pxproc.h>
#include <cstdio>
#include <cstring>
#include <vector>

static int failures = 0;
static void Expect(bool ok, const char *what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// [callback]
struct Progress {
    std::vector<int32_t> percents;
    int32_t stopAt = 101; // never
};

static int32_t PXAPI OnProgress(int32_t percent, void *userData) {
    Progress *progress = static_cast<Progress *>(userData);
    progress->percents.push_back(percent);
    return percent >= progress->stopAt ? 7 : 1; // anything but 1 stops the operation
}
// [callback]

static uint8_t Blue(const BitmapDescriptor &b, int32_t row, int32_t column) {
    return b.data[row * b.bytesPerLine + column * 3];
}

int main() {
    BitmapDescriptor bitmap{};
    if (CreateBitmap(&bitmap, PX_DESCRIPTOR_SIZE, 1, 8, 8, 24, BITMAP_ORDER_BGR, nullptr,
                     BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return 1;

    // [region]
    // Columns 2..5 and rows 2..5: right and bottom are exclusive.
    RECT area{2, 2, 6, 6};
    SetBitmapRegionRect(&bitmap, nullptr, &area, REGION_MODE_SET);
    Expect(PX_InvertBitmap(&bitmap) == RES_SUCCESS, "inversion inside the region");
    Expect(Blue(bitmap, 2, 2) == 255 && Blue(bitmap, 5, 5) == 255, "inside inverted");
    Expect(Blue(bitmap, 1, 2) == 0 && Blue(bitmap, 2, 6) == 0, "outside unchanged");
    FreeBitmapRegion(&bitmap); // back to the whole bitmap
    // [region]

    // [progress]
    Progress progress;
    SetStatusCallback(OnProgress, &progress, nullptr, nullptr);
    Expect(PX_InvertBitmap(&bitmap) == RES_SUCCESS, "whole inversion");
    Expect(!progress.percents.empty() && progress.percents.front() == 0 &&
               progress.percents.back() == 100, "progress from 0 to 100");
    // [progress]

    // [stop]
    std::memset(bitmap.data, 0, static_cast<size_t>(bitmap.bytesPerLine) * bitmap.height);
    progress = Progress{};
    progress.stopAt = 50;
    const int32_t answer = PX_InvertBitmap(&bitmap);
    Expect(answer == 7, "the call answers what the callback answered");
    Expect(Blue(bitmap, 0, 0) == 255, "rows written before the stop stay changed");
    Expect(Blue(bitmap, 7, 0) == 0, "rows after the stop are untouched");
    SetStatusCallback(nullptr, nullptr, nullptr, nullptr);
    // [stop]

    FreeBitmap(&bitmap);
    if (failures == 0) std::printf("regions_progress: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
