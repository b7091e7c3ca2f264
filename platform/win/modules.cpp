// Module loading by name: "PXCODEC.DLL" becomes libpxcodec.so in the module folder. Only
// that folder is used, never the current folder, the loader's search path or a path
// the caller passes.
#include "platform/win/module_dir.h"
#include "platform/win/wide_text.h"
#include "pxproc/windows.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::string g_folder; // empty: the default
std::string g_current;

std::string defaultFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&SetModuleDirectory), &info) || !info.dli_fname) return std::string();
    std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string folderInUse() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_folder.empty() ? defaultFolder() : g_folder;
}

// lib<name>.so from a bare module name; empty for anything else.
std::string sharedObjectName(const char16_t *name) {
    std::u16string base;
    for (const char16_t *p = name; *p; ++p) base += *p;
    if (base.size() >= 4) {
        std::u16string tail = base.substr(base.size() - 4);
        for (auto &c : tail) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        if (tail == u".DLL") base.resize(base.size() - 4);
    }
    if (base.empty()) return std::string();
    std::string out = "lib";
    for (char16_t c : base) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!ok) return std::string(); // separators, dots, drive letters: refused
        out += static_cast<char>(c);
    }
    return out + ".so";
}

} // namespace

void SetModuleDirectory(const char *folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_folder = folder ? folder : "";
    while (g_folder.size() > 1 && g_folder.back() == '/') g_folder.pop_back();
}

const char *GetModuleDirectory(void) {
    std::string f = folderInUse();
    std::lock_guard<std::mutex> guard(g_lock);
    g_current = f;
    return g_current.c_str();
}

extern "C" HMODULE LoadLibraryW(const char16_t *name) {
    if (!name) return nullptr;
    const std::string file = sharedObjectName(name);
    const std::string folder = folderInUse();
    if (file.empty() || folder.empty() || folder[0] != '/') return nullptr;
    // An absolute path keeps dlopen from searching anywhere else.
    return ::dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
}

extern "C" FARPROC GetProcAddress(HMODULE module, const char *name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<FARPROC>(::dlsym(module, name));
}

extern "C" BOOL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0; }
