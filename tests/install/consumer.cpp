// Built against the installed library: runs one operation, loads both companions the way
// the library does, and prints every libpx* object in the process, for the caller to
// check where each came from.
#include <pxproc.h>

#include <link.h>
#include <cstdio>
#include <cstring>

namespace {

int printLibrary(dl_phdr_info *info, size_t, void *) {
    const char *slash = std::strrchr(info->dlpi_name, '/');
    if (slash && std::strncmp(slash + 1, "libpx", 5) == 0) std::printf("loaded %s\n", info->dlpi_name);
    return 0;
}

bool hasFunction(HMODULE module, const char *name) {
    if (module && GetProcAddress(module, name)) return true;
    std::printf("missing %s\n", name);
    return false;
}

} // namespace

int main() {
    BitmapDescriptor bitmap{};
    if (CreateBitmap(&bitmap, PX_DESCRIPTOR_SIZE, 1, 8, 4, 24, BITMAP_ORDER_BGR, nullptr, 1, nullptr, 0) !=
        RES_SUCCESS)
        return 1;
    const int32_t result = PX_DesaturateBitmap(&bitmap);
    FreeBitmap(&bitmap);
    if (result != RES_SUCCESS) {
        std::printf("desaturate: %d\n", result);
        return 1;
    }

    HMODULE paint = LoadLibraryW(u"PXPAINT.DLL");
    HMODULE codec = LoadLibraryW(u"PXCODEC.DLL");
    const bool ok = hasFunction(paint, "PX_PaintGradientFillRect") && hasFunction(codec, "PX_LoadBitmap");
    dl_iterate_phdr(printLibrary, nullptr);
    if (codec) FreeLibrary(codec);
    if (paint) FreeLibrary(paint);
    return ok ? 0 : 1;
}
