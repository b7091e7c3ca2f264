// Region fixtures (see regions.h).
#include "support/regions.h"

#include "platform/view/region_record.h"
#include "platform/win/gdi_object.h"

#include <algorithm>
#include <cstring>

namespace pxtest {

// Turns regions into '#' and '.' pictures for comparison, and pictures into region records for
// setup. The reading side asks the library point by point or row by row, so it shows what the
// library answers, not how the record is stored. The building side runs from SetPictureRegion
// through PictureRecord, which cuts picture lines into spans, to HandRecord, which packs the spans
// into one allocated record that the bitmap then owns.
Picture RegionPicture(const BitmapDescriptor &bitmap) {
    Picture picture;
    for (int y = 0; y < bitmap.height; ++y) {
        std::string line;
        // The row comes before the column here, while PtInRegion in HandlePicture takes x first.
        for (int x = 0; x < bitmap.width; ++x) line += IsPointInBitmapRegion(&bitmap, y, x) ? '#' : '.';
        picture.push_back(line);
    }
    return picture;
}

Picture HandlePicture(HRGN region, int width, int height) {
    Picture picture;
    for (int y = 0; y < height; ++y) {
        std::string line;
        for (int x = 0; x < width; ++x) line += PtInRegion(region, x, y) ? '#' : '.';
        picture.push_back(line);
    }
    return picture;
}

std::vector<int32_t> RowSpans(const BitmapDescriptor &bitmap, int32_t row) {
    uint32_t size = 0;
    if (GetBitmapRegionSize(&bitmap, &size) != RES_SUCCESS) return {-1};
    // The fillers -7 and 99 would show up in the result if a call reported success without
    // writing. A failed call gives the single value -1.
    std::vector<int32_t> spans(size + 2, -7);
    uint32_t count = 99;
    if (GetBitmapRegionRowSpans(&bitmap, row, spans.data(), &count) != RES_SUCCESS) return {-1};
    spans.resize(count);
    return spans;
}

// Spans must ascend within a row, since the bounds come from each row's first and last value. With
// top 5 and rows {}, {2,4}, {}, {1,3,6,8}, the bounds are (1, 6, 8, 9) and the table holds (2, 0),
// (0, 0), (4, 8): value count, then byte offset.
RegionData *HandRecord(int32_t top, const std::vector<std::vector<int32_t>> &rows) {
    RegionData *record = (RegionData *)AllocMemoryFlagsAlt(sizeof(RegionData), 1);
    size_t last = 0, values = 0;
    bool any = false;
    int32_t left = 0, right = 0, first = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].empty()) continue;
        if (!any) first = (int32_t)k;
        left = any ? std::min(left, rows[k].front()) : rows[k].front();
        right = any ? std::max(right, rows[k].back()) : rows[k].back();
        any = true;
        last = k;
        values += rows[k].size();
    }
    if (!any) return record;
    size_t tableRows = last - (size_t)first + 1;
    record->bounds = RECT{left, top + first, right, top + (int32_t)last + 1};
    record->rowTableBytes = (uint32_t)(tableRows * 8);
    record->rowTable = (uint32_t *)AllocMemoryFlagsAlt(tableRows * 8, 1);
    record->spanDataBytes = (uint32_t)(values * 4);
    record->spanData = (int32_t *)AllocMemoryAlt(values * 4);
    uint32_t offset = 0;
    for (size_t k = (size_t)first; k <= last; ++k) {
        size_t i = k - (size_t)first;
        if (rows[k].empty()) continue;
        record->rowTable[2 * i] = (uint32_t)rows[k].size();
        record->rowTable[2 * i + 1] = offset;
        std::memcpy((uint8_t *)record->spanData + offset, rows[k].data(), rows[k].size() * 4);
        offset += (uint32_t)rows[k].size() * 4;
    }
    return record;
}

RegionData *PictureRecord(const Picture &picture, int32_t left, int32_t top) {
    std::vector<std::vector<int32_t>> rows;
    for (const std::string &line : picture) {
        std::vector<int32_t> spans;
        for (size_t x = 0; x < line.size();) {
            while (x < line.size() && line[x] != '#') ++x;
            size_t start = x;
            while (x < line.size() && line[x] == '#') ++x;
            // After trailing dots both indexes stand at the line's end, so no empty span is added.
            if (start < x) {
                spans.push_back(left + (int32_t)start);
                spans.push_back(left + (int32_t)x);
            }
        }
        rows.push_back(spans);
    }
    return HandRecord(top, rows);
}

void SetPictureRegion(BitmapDescriptor &bitmap, const Picture &picture) {
    // Must come first, as the next line overwrites the pointer to the old record.
    FreeBitmapRegion(&bitmap);
    bitmap.regionData = PictureRecord(picture);
}

RegionHandle::~RegionHandle() {
    if (handle) DestroyRegionObject(static_cast<GdiObjectHeader *>(handle));
}

}  // namespace pxtest
