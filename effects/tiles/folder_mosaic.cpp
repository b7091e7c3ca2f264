// Picture mosaic from a folder: every cell of a grid takes the picture file of the
// caller's folder that differs least from it, under rules that keep neighbours apart, use
// every picture once or use them evenly. Files are read through the file companion, loaded
// once per call from the library's own folder. The picture is worked band by band in
// three 8-bit channels; each band is filled in memory and written back.
//
// The folder name and the names the search finds are outside input: both are copied with
// bounds (a folder that does not fit is refused, an entry that does not fit is passed
// over), and only plain files are loaded ("." and "..", sub-folders are passed over).
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kPatternUnits = 130;  // folder part, "*.*" and the terminator
constexpr int32_t kPathUnits = MAX_PATH;
constexpr uint32_t kModeBits = PICTURIZE_NO_REUSE | PICTURIZE_EVEN_USE;

// The file companion's loader, for the whole call.
struct CodecModule {
    HMODULE module = nullptr;
    LoadBitmapProc load = nullptr;
    CodecModule() {
        module = LoadLibraryW(u"PXCODEC.DLL");
        if (module) load = reinterpret_cast<LoadBitmapProc>(GetProcAddress(module, "PX_LoadBitmap"));
    }
    ~CodecModule() {
        if (module) FreeLibrary(module);
    }
    CodecModule(const CodecModule &) = delete;
    CodecModule &operator=(const CodecModule &) = delete;
};

struct FolderSearch {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~FolderSearch() { Close(); }
    void Close() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

// Text buffers of the folder search: the pattern and the path of the entry in hand.
struct SearchText {
    char16_t pattern[kPatternUnits];
    char16_t path[kPathUnits];
    int32_t folderLength;  // units of the folder part, separator included
};

// The folder part: the name, a "\" unless it is empty or ends in "\" or ":", then "*.*"
// for the pattern. False when it does not fit.
bool MakeSearchText(const char16_t *folder, SearchText *text) {
    int32_t length = 0;
    while (folder[length] && length < kPatternUnits) ++length;
    const bool separated = length == 0 || folder[length - 1] == u'\\' || folder[length - 1] == u':';
    const int32_t part = length + (separated ? 0 : 1);
    if (part + 3 + 1 > kPatternUnits) return false;
    std::memcpy(text->pattern, folder, sizeof(char16_t) * static_cast<size_t>(length));
    if (!separated) text->pattern[length] = u'\\';
    text->folderLength = part;
    std::memcpy(text->path, text->pattern, sizeof(char16_t) * static_cast<size_t>(part));
    text->path[part] = 0;
    std::memcpy(text->pattern + part, u"*.*", sizeof(char16_t) * 4);
    return true;
}

// The entry's full path behind the folder part; false for an entry that is no plain file
// or whose path does not fit.
bool EntryPath(SearchText *text, const WIN32_FIND_DATAW &entry) {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const char16_t *name = entry.cFileName;
    int32_t length = 0;
    while (length < MAX_PATH && name[length]) ++length;
    if (length == 0 || length == MAX_PATH || text->folderLength + length + 1 > kPathUnits) return false;
    std::memcpy(text->path + text->folderLength, name, sizeof(char16_t) * static_cast<size_t>(length));
    text->path[text->folderLength + length] = 0;
    return true;
}

char16_t *CopyPath(const char16_t *path) {
    const int32_t length = lstrlenW(path);
    auto *copy = static_cast<char16_t *>(AllocMemory(sizeof(char16_t) * (static_cast<size_t>(length) + 1)));
    if (copy) std::memcpy(copy, path, sizeof(char16_t) * (static_cast<size_t>(length) + 1));
    return copy;
}

void FreePath(char16_t **path) {
    if (*path) FreeMemory(*path);
    *path = nullptr;
}

// Loads the entry at tile size into `tile`. 1, the loader's answer, RES_NOT_AVAILABLE
// without a loader, RES_PARAMETER_OUT_OF_RANGE for another size without a resize flag,
// RES_FILE_OPEN_FAILED for an entry that is not loaded at all.
int32_t LoadTileBitmapFile(BitmapDescriptor *tile, SearchText *text, const WIN32_FIND_DATAW &entry, uint32_t flags,
                           int32_t width, int32_t height, const CodecModule &codec) {
    if (!EntryPath(text, entry)) return RES_FILE_OPEN_FAILED;
    if (!codec.load) return RES_NOT_AVAILABLE;
    *tile = BitmapDescriptor{};
    tile->size = PX_DESCRIPTOR_SIZE;
    int32_t result;
    {
        // Kernel steps inside the loader and the fitting do not report as ours.
        SilentStatusCallback quiet;
        result = codec.load(text->path, tile, PX_DESCRIPTOR_SIZE, 24, 1, nullptr, nullptr);
        if (result != RES_SUCCESS) {
            *tile = BitmapDescriptor{};
            return result;
        }
        if (tile->width == width && tile->height == height) return RES_SUCCESS;
        if (flags & (PICTURIZE_RESIZE_MODE0 | PICTURIZE_RESIZE_MODE2))
            result = ResizeBitmapData(tile, width, height, (flags & PICTURIZE_RESIZE_MODE2) ? 2 : 0);
        else
            result = RES_PARAMETER_OUT_OF_RANGE;
    }
    if (result != RES_SUCCESS) FreeBitmap(tile);
    return result;
}

// Row y of the tile's picture (its top first whatever the storage).
int32_t TileRow(const BitmapDescriptor *tile, int32_t y) {
    return tile->orientation == BITMAP_ORIENTATION_TOP_LEFT || tile->orientation == 0 ? y : tile->height - 1 - y;
}

// Sum of absolute differences of the cell and the tile, each channel's sum / 4 added.
int32_t CellTileDifference(const uint8_t *band, size_t pitch, int32_t cellX, int32_t cellWidth, int32_t cellHeight,
                           BitmapDescriptor *tile, uint32_t *difference) {
    if (cellWidth > tile->width || cellHeight > tile->height) return RES_INVALID_PARAMETER;
    const uint32_t bytes = static_cast<uint32_t>(cellWidth) * 3;
    KernelBuffer<uint8_t> row = AllocKernelArray<uint8_t>(bytes);
    if (!row) return RES_NO_MEMORY;
    uint64_t sum[3] = {};
    const uint32_t state = BeginBitmapAccess(tile);
    for (int32_t y = 0; y < cellHeight; ++y) {
        GetBitmapRow(tile, row.get(), TileRow(tile, y), bytes);
        const uint8_t *cell = band + static_cast<size_t>(y) * pitch + static_cast<size_t>(cellX) * 3;
        const uint8_t *t = row.get();
        for (uint32_t i = 0; i < bytes; i += 3)
            for (uint32_t c = 0; c < 3; ++c) sum[c] += static_cast<uint32_t>(std::abs(int32_t{cell[i + c]} - t[i + c]));
    }
    EndBitmapAccess(tile, state);
    const uint64_t total = sum[0] / 4 + sum[1] / 4 + sum[2] / 4;
    *difference = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFEu));  // below "none yet"
    return RES_SUCCESS;
}

// A used picture: a copy of its full path and its number of uses.
struct TileUseEntry {
    char16_t *path;
    int32_t count;
};

// The full paths placed in the current cycle of use, with their counts.
struct UsedTiles {
    HLOCAL handle = nullptr;
    TileUseEntry *entries = nullptr;
    int32_t names = 0;
    int32_t capacity = 0;
    ~UsedTiles() {
        Empty();
        if (handle) {
            LocalUnlock(handle);
            LocalFree(handle);
        }
    }
    void Empty() {
        for (int32_t i = 0; i < capacity; ++i) {
            if (entries[i].path) FreeMemory(entries[i].path);
            entries[i] = TileUseEntry{};
        }
        names = 0;
    }
    bool Contains(const char16_t *path) const {
        for (int32_t i = 0; i < capacity; ++i)
            if (entries[i].path && lstrcmpW(entries[i].path, path) == 0) return true;
        return false;
    }
    // Room for 5 more entries, zero-filled.
    bool Grow() {
        const size_t bytes = sizeof(TileUseEntry) * (static_cast<size_t>(capacity) + 5);
        HLOCAL grown;
        if (!handle) {
            grown = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
        } else {
            LocalUnlock(handle);
            grown = LocalReAlloc(handle, bytes, LMEM_MOVEABLE | LMEM_ZEROINIT);
            if (!grown) {
                entries = static_cast<TileUseEntry *>(LocalLock(handle));
                return false;
            }
        }
        if (!grown) return false;
        handle = grown;
        entries = static_cast<TileUseEntry *>(LocalLock(handle));
        capacity += 5;
        return true;
    }
};

// Counts one more use of the path: its entry's count, or a new entry with a copy of it.
bool AddUsedFileName(UsedTiles *used, const char16_t *path) {
    if (used->names == used->capacity && !used->Grow()) return false;
    for (int32_t i = 0; i < used->capacity; ++i) {
        TileUseEntry &e = used->entries[i];
        if (e.path && lstrcmpW(e.path, path) == 0) {
            ++e.count;
            return true;
        }
    }
    char16_t *copy = CopyPath(path);
    if (!copy) return false;
    used->entries[used->names].path = copy;
    used->entries[used->names].count = 1;
    ++used->names;
    return true;
}

// Every picture of the folder at tile size, appended to the (emptied) list: 1 with the
// list's count, RES_NO_FILES_FOUND, RES_LOAD_ABORTED or the status callback's stop.
int32_t LoadDirectoryBitmaps(BitmapList list, SearchText *text, uint32_t flags, int32_t width, int32_t height,
                             const CodecModule &codec, StatusCallback callback, void *userData, int32_t *loadedCount) {
    uint32_t held = 0;
    if (GetBitmapListCount(list, &held) == RES_SUCCESS && held > 0) DeleteBitmapListItems(list, 0, -1);
    WIN32_FIND_DATAW entry;
    FolderSearch search;
    search.handle = FindFirstFileW(text->pattern, &entry);
    if (search.handle == INVALID_HANDLE_VALUE) return RES_NO_FILES_FOUND;
    do {
        BitmapDescriptor tile{};
        const int32_t loaded = LoadTileBitmapFile(&tile, text, entry, flags, width, height, codec);
        // Memory running out is no picture to pass over: the mosaic would silently differ.
        if (loaded == RES_LOAD_ABORTED || loaded == RES_NO_MEMORY) return loaded;
        if (callback) {
            const int32_t answer = callback(0, userData);
            if (answer != RES_SUCCESS) {
                if (loaded == RES_SUCCESS) FreeBitmap(&tile);
                return answer;
            }
        }
        if (loaded == RES_SUCCESS) {
            const int32_t inserted = InsertBitmapListItem(list, -1, &tile);
            if (inserted != RES_SUCCESS) {
                FreeBitmap(&tile);
                if (inserted == RES_NO_MEMORY) return inserted;
            }
        }
    } while (FindNextFileW(search.handle, &entry));
    uint32_t count = 0;
    GetBitmapListCount(list, &count);
    *loadedCount = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
    return count == 0 ? RES_NO_FILES_FOUND : RES_SUCCESS;
}

// What one call holds and knows.
struct FolderMosaic {
    BitmapDescriptor *bitmap;
    uint32_t flags;
    bool preload, noReuse, evenUse;
    int32_t cellWidth, cellHeight;
    int32_t extraColumns, extraRows;
    SearchText text;
    CodecModule *codec;
    PicturizeTileCallback tileCallback;
    void *tileUserData;
    StatusCallback callback = nullptr;
    void *userData = nullptr;
    // Progress per placed tile: quotient, remainder and their carry.
    uint32_t percent = 0, quotient = 0, remainder = 0, accumulator = 0, steps = 0;

    RowAccessContext *context = nullptr;
    uint8_t *band = nullptr;
    size_t pitch = 0;
    KernelBuffer<int32_t> currentColumns, aboveColumns;
    int32_t previous = -1;

    BitmapList list = nullptr;
    int32_t listCount = 0;
    KernelBuffer<int32_t> useCounts;  // preloading in even use
    UsedTiles used;
    int32_t lastLoadable = 0;  // loadable pictures of the last scan

    ~FolderMosaic() {
        if (list) DestroyBitmapList(list);
    }
};

// The cell's best tile, kept until it is placed.
struct CellChoice {
    BitmapDescriptor tile{};
    bool found = false;
    bool owned = false;  // loaded for this cell (not a list item)
    int32_t index = -1;
    char16_t *path = nullptr;
    ~CellChoice() { Release(); }
    void Release() {
        if (owned && (tile.flags & BITMAP_FLAG_ALLOCATED)) FreeBitmap(&tile);
        owned = found = false;
        tile = BitmapDescriptor{};
        FreePath(&path);
        index = -1;
    }
};

int32_t MinimumUseCount(const FolderMosaic &m) {
    int32_t least = INT32_MAX;
    for (int32_t i = 0; i < m.listCount; ++i) least = std::min(least, m.useCounts.get()[i]);
    return least;
}

// Finds the cell's tile: every candidate in order, the rules of reuse, the least difference.
int32_t ScanCell(FolderMosaic &m, int32_t cellX, int32_t cellWidth, int32_t cellHeight, int32_t nominalWidth,
                 int32_t bandHeight, CellChoice *best) {
    const bool tracksPaths = !m.preload && (m.noReuse || m.evenUse);
    int32_t neighbour = -1;          // preloading
    char16_t *neighbourPath = nullptr;  // without
    bool remembered = false;
    struct PathGuard {
        char16_t **p;
        ~PathGuard() { FreePath(p); }
    } guard{&neighbourPath};
    const int32_t column = cellX / m.cellWidth;
    for (;;) {
        best->Release();
        uint32_t bestDifference = 0xFFFFFFFFu;
        bool exact = false;
        int32_t loadable = 0;
        FolderSearch search;
        WIN32_FIND_DATAW entry;
        const int32_t least = m.preload && m.evenUse ? MinimumUseCount(m) : 0;
        int32_t count = m.listCount;
        if (!m.preload) {
            search.handle = FindFirstFileW(m.text.pattern, &entry);
            if (search.handle == INVALID_HANDLE_VALUE) return RES_NO_FILES_FOUND;
            count = INT32_MAX;
        }
        for (int32_t index = 0; index < count && !exact; ++index) {
            BitmapDescriptor candidate{};
            if (m.preload) {
                if (GetBitmapListItem(m.list, index, &candidate, PX_DESCRIPTOR_SIZE) != RES_SUCCESS) continue;
            } else {
                if (index > 0 && !FindNextFileW(search.handle, &entry)) break;
                const int32_t loaded =
                    LoadTileBitmapFile(&candidate, &m.text, entry, m.flags, nominalWidth, bandHeight, *m.codec);
                if (loaded == RES_LOAD_ABORTED || loaded == RES_NO_MEMORY) return loaded;
                if (loaded != RES_SUCCESS) continue;
            }
            struct Loaded {
                BitmapDescriptor *b;
                bool owned;
                ~Loaded() {
                    if (owned && (b->flags & BITMAP_FLAG_ALLOCATED)) FreeBitmap(b);
                }
            } loadedGuard{&candidate, !m.preload};

            if (!m.preload) {
                ++loadable;
                if (tracksPaths && m.used.Contains(m.text.path)) continue;
            }
            if (m.preload && m.evenUse && m.useCounts.get()[index] > least) continue;
            if (!m.noReuse) {
                const bool neighbours = m.preload && m.listCount > 2;
                if (index == m.previous || (neighbours && index == m.aboveColumns.get()[column])) {
                    remembered = true;
                    if (m.preload) {
                        neighbour = index;
                    } else {
                        FreePath(&neighbourPath);
                        if (!(neighbourPath = CopyPath(m.text.path))) return RES_NO_MEMORY;
                    }
                    continue;
                }
            }
            uint32_t difference = 0;
            const int32_t measured =
                CellTileDifference(m.band, m.pitch, cellX, cellWidth, cellHeight, &candidate, &difference);
            if (measured == RES_NO_MEMORY) return measured;
            if (measured != RES_SUCCESS || difference >= bestDifference) continue;
            best->Release();
            bestDifference = difference;
            best->tile = candidate;
            best->found = true;
            best->owned = !m.preload;
            best->index = index;
            loadedGuard.owned = false;
            if (tracksPaths && !(best->path = CopyPath(m.text.path))) return RES_NO_MEMORY;
            if (m.evenUse) {
                remembered = false;
                FreePath(&neighbourPath);
            }
            exact = difference == 0;
        }
        search.Close();
        m.lastLoadable = loadable;
        if (exact || !m.evenUse || !remembered) break;
        // Even use with a neighbour refused: it counts as used, and the scan starts again.
        if (m.preload) {
            ++m.useCounts.get()[neighbour];
        } else {
            // The only picture there is, refused as the neighbour: no new start can change that.
            if (loadable <= 1) return RES_TOO_FEW_BITMAPS;
            if (!AddUsedFileName(&m.used, neighbourPath)) return RES_NO_MEMORY;
            if (m.used.names >= loadable) m.used.Empty();
        }
    }
    if (!best->found) return !m.preload && m.noReuse ? RES_TOO_FEW_BITMAPS : RES_NO_FILES_FOUND;
    return RES_SUCCESS;
}

int32_t StepTileProgress(FolderMosaic &m) {
    if (!m.callback) return RES_SUCCESS;
    uint32_t step = m.quotient;
    m.accumulator += m.remainder;
    if (m.accumulator >= m.steps) {
        m.accumulator -= m.steps;
        ++step;
    }
    if (step == 0) return RES_SUCCESS;
    m.percent += step;
    return m.callback(static_cast<int32_t>(m.percent), m.userData);
}

// Copies the tile into the band, books it and reports. `more`: a further cell follows.
int32_t PlaceTile(FolderMosaic &m, CellChoice *best, int32_t cellX, int32_t bandTop, int32_t cellWidth,
                  int32_t cellHeight, bool more) {
    BitmapDescriptor *tile = &best->tile;
    const uint32_t bytes = static_cast<uint32_t>(cellWidth) * 3;
    const uint32_t state = BeginBitmapAccess(tile);
    for (int32_t y = 0; y < cellHeight; ++y)
        GetBitmapRow(tile, m.band + static_cast<size_t>(y) * m.pitch + static_cast<size_t>(cellX) * 3, TileRow(tile, y),
                     bytes);
    EndBitmapAccess(tile, state);
    m.currentColumns.get()[cellX / m.cellWidth] = best->index;
    m.previous = best->index;
    if (m.tileCallback) {
        const int32_t answer = m.tileCallback(tile, cellX, bandTop, m.tileUserData);
        if (answer != RES_SUCCESS) return answer;
    }
    if (best->owned) {
        FreeBitmap(tile);
        best->owned = false;
    }
    if (m.noReuse && m.preload) {
        if (DeleteBitmapListItems(m.list, best->index, 1) == RES_SUCCESS) --m.listCount;
        if (m.listCount == 0 && more) return RES_TOO_FEW_BITMAPS;
    } else if (m.noReuse) {
        if (!AddUsedFileName(&m.used, best->path)) return RES_NO_MEMORY;
    } else if (m.evenUse && m.preload) {
        ++m.useCounts.get()[best->index];
    } else if (m.evenUse) {
        if (!AddUsedFileName(&m.used, best->path)) return RES_NO_MEMORY;
        if (m.used.names >= m.lastLoadable) m.used.Empty();
    }
    return StepTileProgress(m);
}

int32_t RunBands(FolderMosaic &m, const RECT &area) {
    const int64_t width = m.bitmap->width;
    int32_t extraRows = m.extraRows;
    for (int64_t top = area.top; top < area.bottom;) {
        const int64_t bandHeight = int64_t{m.cellHeight} + (extraRows > 0 ? 1 : 0);
        if (top == area.top && m.preload) {
            int32_t loaded = 0;
            const int32_t result = LoadDirectoryBitmaps(m.list, &m.text, m.flags, m.cellWidth + (m.extraColumns > 0 ? 1 : 0),
                                                        m.cellHeight + (m.extraRows > 0 ? 1 : 0), *m.codec, m.callback,
                                                        m.userData, &loaded);
            if (result != RES_SUCCESS) return result;
            if (loaded == 1) return RES_TOO_FEW_BITMAPS;
            m.listCount = loaded;
            if (m.evenUse) {
                m.useCounts = AllocKernelArray<int32_t>(static_cast<size_t>(loaded));
                if (!m.useCounts) return RES_NO_MEMORY;
                std::fill_n(m.useCounts.get(), loaded, 0);
            }
        }
        // Rows below the area are not read: cells end at the area's bottom.
        const int32_t rows = static_cast<int32_t>(std::min<int64_t>(bandHeight, area.bottom - top));
        const int32_t first = static_cast<int32_t>(top);
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t result = ReadRow(m.context, m.band + static_cast<size_t>(i) * m.pitch, first + i, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
        }
        int32_t extraColumns = m.extraColumns;
        for (int64_t x = area.left; x < area.right;) {
            const int64_t nominal = int64_t{m.cellWidth} + (extraColumns > 0 ? 1 : 0);
            const auto cellX = static_cast<int32_t>(x);
            const auto cellWidth = static_cast<int32_t>(std::min<int64_t>(nominal, width - x));
            CellChoice best;
            int32_t result = ScanCell(m, cellX, cellWidth, rows, static_cast<int32_t>(std::min<int64_t>(nominal, INT32_MAX)),
                                      static_cast<int32_t>(std::min<int64_t>(bandHeight, INT32_MAX)), &best);
            if (result != RES_SUCCESS) return result;
            const bool more = x + nominal < area.right || top + bandHeight < area.bottom;
            if ((result = PlaceTile(m, &best, cellX, first, cellWidth, rows, more)) != RES_SUCCESS) return result;
            x += nominal;
            if (extraColumns > 0) --extraColumns;
        }
        std::swap(m.currentColumns, m.aboveColumns);
        for (int32_t i = rows - 1; i >= 0; --i) {
            const int32_t result =
                WriteRowNoProgress(m.context, m.band + static_cast<size_t>(i) * m.pitch, first + i, nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
        top += bandHeight;
        if (extraRows > 0) --extraRows;
    }
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_PicturizeBitmap(BitmapDescriptor *bitmap, const char16_t *folder, uint32_t flags,
                                           int32_t cellWidth, int32_t cellHeight, PicturizeTileCallback tileCallback,
                                           void *userData) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED) || !folder || cellWidth < 1 || cellHeight < 1 ||
        (flags & kModeBits) == kModeBits)
        return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;

    FolderMosaic m{};
    m.bitmap = bitmap;
    m.flags = flags;
    m.preload = (flags & PICTURIZE_PRELOAD) != 0;
    m.noReuse = (flags & PICTURIZE_NO_REUSE) != 0;
    m.evenUse = (flags & PICTURIZE_EVEN_USE) != 0;
    m.tileCallback = tileCallback;
    m.tileUserData = userData;
    // A folder name that does not fit the pattern is refused, never cut.
    if (!MakeSearchText(folder, &m.text)) return RES_INVALID_PARAMETER;

    const int32_t width = bitmap->width, height = bitmap->height;
    int64_t columns;
    if (flags & PICTURIZE_FIT_CELLS) {
        // Cells wider than the bitmap all leave the whole width over: start from the width.
        cellWidth = std::min(cellWidth, std::max(width, 1));
        while (width % cellWidth > width / cellWidth) --cellWidth;
        cellHeight = std::min(cellHeight, std::max(height, 1));
        while (height % cellHeight > height / cellHeight) --cellHeight;
        columns = width / cellWidth;
        m.extraColumns = width % cellWidth;
        m.extraRows = height % cellHeight;
    } else {
        columns = (static_cast<int64_t>(width) + cellWidth - 1) / cellWidth;
        m.extraColumns = m.extraRows = 0;
    }
    m.cellWidth = cellWidth;
    m.cellHeight = cellHeight;
    const size_t columnEntries = static_cast<size_t>(width / cellWidth) + 1;
    m.currentColumns = AllocKernelArray<int32_t>(columnEntries);
    m.aboveColumns = AllocKernelArray<int32_t>(columnEntries);
    if (!m.currentColumns || !m.aboveColumns) return RES_NO_MEMORY;
    std::fill_n(m.aboveColumns.get(), columnEntries, -1);
    std::fill_n(m.currentColumns.get(), columnEntries, -1);
    if (m.preload && CreateBitmapList(&m.list) != RES_SUCCESS) return RES_NO_MEMORY;

    int32_t result = PrepareBitmapInPlace(nullptr, bitmap, PX_DESCRIPTOR_SIZE, 1);
    if (result != RES_SUCCESS) return result;
    RowAccessPtr context;
    if ((result = OpenScopedRowAccess(bitmap, ROW_ACCESS_BGR8 | ROW_ACCESS_WHOLE | ROW_ACCESS_NO_DEEP16, &context)) !=
        RES_SUCCESS)
        return result;
    m.context = context.get();
    // A band holds at most cellHeight + 1 rows, and never more than the bitmap has.
    const size_t bandRows = static_cast<size_t>(std::min<int64_t>(int64_t{cellHeight} + 1, std::max(height, 1)));
    m.pitch = static_cast<size_t>(GetRowWorkBytes(m.context)) + 12;
    if (m.pitch > SIZE_MAX / bandRows) return RES_NO_MEMORY;
    KernelBuffer<uint8_t> band = AllocKernelArray<uint8_t>(m.pitch * bandRows);
    if (!band) return RES_NO_MEMORY;
    m.band = band.get();
    if (!m.preload && (m.noReuse || m.evenUse) && !m.used.Grow()) return RES_NO_MEMORY;

    m.callback = GetStatusCallback(&m.userData);
    if (m.callback) {
        const int64_t steps = (static_cast<int64_t>(height) + cellHeight - 1) / cellHeight * columns;
        m.steps = static_cast<uint32_t>(std::clamp<int64_t>(steps, 1, UINT32_MAX));
        m.quotient = 100 / m.steps;
        m.remainder = 100 % m.steps;
        if ((result = m.callback(0, m.userData)) != RES_SUCCESS) return result;
    }
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    if (area.top >= area.bottom) return RES_SUCCESS;

    CodecModule codec;
    m.codec = &codec;
    return RunBands(m, area);
}
