// Module loading: names map to our shared objects in the module folder only; the test
// doubles of the companions are reached through the layer's folder hook.
#include "pxproc.h"
#include "platform/win/module_dir.h"
#include "platform/win/wide_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Restores the default folder whatever a test did.
struct FolderGuard {
    // Tests declare the guard first, so it is destroyed last, and it also runs when a failed
    // assertion leaves the test early.
    ~FolderGuard() { SetModuleDirectory(nullptr); }
};

struct TempFolder {
    fs::path path;
    TempFolder() {
        char name[] = "/tmp/pxmod_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

TEST(Modules, NamesMapToOurSharedObjects) {
    FolderGuard guard;
    SetModuleDirectory(PX_MODULE_DIR);
    // Case does not matter and the extension may be left out: three of these spellings name the
    // same codec library.
    for (const char16_t *name : {u"PXCODEC.DLL", u"pxcodec.dll", u"PxCodec", u"PXPAINT.DLL"}) {
        HMODULE m = LoadLibraryW(name);
        ASSERT_NE(m, nullptr) << WideToUtf8(name);
        EXPECT_TRUE(FreeLibrary(m));
    }
    HMODULE codec = LoadLibraryW(u"PXCODEC.DLL");
    EXPECT_NE(GetProcAddress(codec, "PX_LoadBitmap"), nullptr);
    // An unknown function gives null while the module stays loaded and usable.
    EXPECT_EQ(GetProcAddress(codec, "PX_NoSuchFunction"), nullptr);
    FreeLibrary(codec);
    HMODULE paint = LoadLibraryW(u"PXPAINT.DLL");
    EXPECT_NE(GetProcAddress(paint, "PX_PaintGradientFillRect"), nullptr);
    FreeLibrary(paint);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Modules, DefaultFolderIsTheLayersOwn) {
    FolderGuard guard;
    // Null selects the default folder, which must be the one given at build time.
    SetModuleDirectory(nullptr);
    EXPECT_EQ(fs::path(GetModuleDirectory()), fs::path(PX_MODULE_DIR));
}

TEST(Modules, PathsAndOtherFoldersAreNeverSearched) {
    FolderGuard guard;
    SetModuleDirectory(PX_MODULE_DIR);
    const std::string up = std::string(PX_MODULE_DIR) + "/libpxcodec";
    // Kept in a variable because the list below holds only a pointer into it, which must stay
    // valid through the loop.
    const std::u16string absolute = Utf8ToWide(up);
    // The refused names hold a path separator, a drive prefix, a second dot or nothing before the
    // extension. The last one, "libc", is a plain name outside our own modules, so it must not be
    // handed on to the system's library search.
    for (const char16_t *name : {u"..\\lib\\PXCODEC.DLL", u"lib/PXCODEC.DLL", u"C:PXCODEC.DLL", u"PXCODEC.SO.DLL",
                                 u"", u".DLL", absolute.c_str(), u"libc"}) {
        EXPECT_EQ(LoadLibraryW(name), nullptr) << WideToUtf8(name);
    }
    // An empty module folder loads nothing, even from a current folder that holds it.
    TempFolder empty, current;
    // The copy is bait: a loader that fell back to the current folder would find it and the null
    // checks below would fail.
    fs::copy_file(fs::path(PX_MODULE_DIR) / "libpxcodec.so", current.path / "libpxcodec.so");
    // The current folder is shared by the whole process. It is put back before the temporary
    // folder is removed, so later tests do not run in a deleted one.
    const fs::path was = fs::current_path();
    fs::current_path(current.path);
    SetModuleDirectory(empty.path.c_str());
    EXPECT_EQ(LoadLibraryW(u"PXCODEC.DLL"), nullptr);
    SetModuleDirectory("relative/folder");
    EXPECT_EQ(LoadLibraryW(u"PXCODEC.DLL"), nullptr);
    fs::current_path(was);
}

TEST(ModuleDoubles, CodecDoubleStopsAndFailsByName) {
    FolderGuard guard;
    TempFolder files;
    // A valid 1 x 1 bitmap file under every name.
    const uint8_t bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                           0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 0};
    SetModuleDirectory(PX_DOUBLES_CODEC_DIR);
    HMODULE m = LoadLibraryW(u"PXCODEC.DLL");
    ASSERT_NE(m, nullptr);
    auto load = reinterpret_cast<LoadBitmapProc>(GetProcAddress(m, "PX_LoadBitmap"));
    ASSERT_NE(load, nullptr);
    const struct {
        const char *name;
        int32_t result;
    } cases[] = {{"tile.bmp", RES_SUCCESS}, {"stop.bmp", RES_LOADER_STOP}, {"fail.bmp", RES_FAILURE}};
    // The same bytes are written under each name, so a difference in the result can come only from
    // the name.
    for (const auto &c : cases) {
        std::ofstream(files.path / c.name, std::ios::binary).write(reinterpret_cast<const char *>(bmp), sizeof(bmp));
        const std::u16string path = Utf8ToWide((files.path / c.name).string());
        BitmapDescriptor d{};
        // The descriptor carries its own size, set before the call to the same value that is
        // passed as an argument.
        d.size = PX_DESCRIPTOR_SIZE;
        EXPECT_EQ(load(path.c_str(), &d, PX_DESCRIPTOR_SIZE, 24, 1, nullptr, nullptr), c.result) << c.name;
        // Only the successful load is expected to leave a bitmap, so pixels are read and freed in
        // that case alone.
        if (c.result == RES_SUCCESS) {
            // The bitmap bytes end in 10, 20, 30 and 0; finding 30 third shows that the double
            // really loaded the file.
            EXPECT_EQ(d.data[2], 30);
            FreeBitmap(&d);
        }
    }
    // The function pointer points into the module, so the module is released only after the last
    // call through it.
    FreeLibrary(m);
}

TEST(ModuleDoubles, PaintDoubleLacksTheGradient) {
    FolderGuard guard;
    SetModuleDirectory(PX_DOUBLES_PAINT_DIR);
    HMODULE m = LoadLibraryW(u"PXPAINT.DLL");
    // The library itself loads and only the lookup fails, which sets a missing function apart from
    // a missing library.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetProcAddress(m, "PX_PaintGradientFillRect"), nullptr);
    FreeLibrary(m);
    EXPECT_EQ(LoadLibraryW(u"PXCODEC.DLL"), nullptr); // nothing else in that folder
}

} // namespace
