// Files and directory search over POSIX calls. Names arrive as UTF-16 with "\\" as the
// separator and are handed to the system as UTF-8 with "/".
#include "platform/win/wide_text.h"
#include "pxproc/windows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Implements file and directory-search handles on top of POSIX descriptors and directory listings.
// A handle is the address of a heap object that is entered in one shared, mutex-guarded table when
// opened. Later calls look the address up there and check its kind before touching the object, so
// a stale or foreign handle fails instead of being dereferenced. CloseHandle and FindClose remove
// the object from the table first and then free it. A search reads and sorts the whole folder at
// the start, and FindNextFileW then steps through the stored names.
enum class ObjectKind { File, Search };

// There is no virtual destructor, so objects must be deleted through their derived type, as
// CloseHandle and FindClose do.
struct KernelObject {
    ObjectKind kind;
};

struct FileObject : KernelObject {
    int fd;
};

struct SearchObject : KernelObject {
    std::string folder;             // with a trailing "/" unless empty
    std::vector<std::string> names; // sorted, "." and ".." first
    size_t next;                    // index of the entry FindNextFileW returns
};

struct ObjectTable {
    std::mutex lock;
    std::unordered_set<KernelObject *> live;
};

ObjectTable &objects() {
    static ObjectTable t;
    return t;
}

// Insertion may throw when memory runs out. The exception is turned into false because the callers
// are C functions, and the caller then still owns the object.
bool registerObject(KernelObject *o) {
    ObjectTable &t = objects();
    std::lock_guard<std::mutex> guard(t.lock);
    try {
        t.live.insert(o);
    } catch (...) {
        return false;
    }
    return true;
}

// Takes the object out of the table when it is live and of that kind.
KernelObject *takeObject(HANDLE h, ObjectKind kind) {
    ObjectTable &t = objects();
    std::lock_guard<std::mutex> guard(t.lock);
    // The handle is only compared as an address until it is found. This needs KernelObject to sit
    // at the start of the derived objects, so it should stay their first base.
    auto it = t.live.find(static_cast<KernelObject *>(h));
    if (it == t.live.end() || (*it)->kind != kind) return nullptr;
    KernelObject *o = *it;
    // Erasing under the lock means that of two calls closing the same handle just one receives the
    // object.
    t.live.erase(it);
    return o;
}

// The lock covers the lookup and not the use of the result, so a handle must not be closed while
// another call is working with it.
template <class T>
T *lookObject(HANDLE h, ObjectKind kind) {
    ObjectTable &t = objects();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.live.find(static_cast<KernelObject *>(h));
    if (it == t.live.end() || (*it)->kind != kind) return nullptr;
    return static_cast<T *>(*it);
}

int fileDescriptor(HANDLE h) {
    FileObject *f = lookObject<FileObject>(h, ObjectKind::File);
    return f ? f->fd : -1;
}

// 100-nanosecond intervals since 1601, as the find record keeps times.
FILETIME fileTime(const struct timespec &t) {
    // Moves the Unix epoch to 1601 by adding the seconds between them, then counts in 100 ns
    // steps. A Unix time of 0 becomes 116444736000000000, split into low and high halves.
    const uint64_t v = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                       static_cast<uint64_t>(t.tv_nsec) / 100u;
    return FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// Folds ASCII letters only, so other letters must match exactly.
char16_t foldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// "*" any run, "?" one unit, letters compared without case.
bool wildcardMatch(const char16_t *p, const char16_t *n) {
    const char16_t *star = nullptr, *resume = nullptr;
    while (*n) {
        if (*p == u'*') {
            star = ++p;
            resume = n;
        } else if (*p == u'?' || (*p && foldCase(*p) == foldCase(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == u'*') ++p;
    return *p == 0;
}

bool fillFindData(const SearchObject &s, const std::string &name, WIN32_FIND_DATAW *data) {
    std::u16string wide = Utf8ToWide(name);
    // Leaves room for the terminator, which the memset below supplies.
    if (wide.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof(*data));
    struct stat st;
    const std::string full = (s.folder.empty() ? std::string("./") : s.folder) + name;
    // stat follows links, so a link shows the attributes of its target. If it fails, for example
    // on a dangling link, the name is still reported with zero size and times.
    if (::stat(full.c_str(), &st) == 0) {
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        if (!(st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        // POSIX stat offers no creation time, so the time of the last status change is given.
        data->ftCreationTime = fileTime(st.st_ctim);
        data->ftLastAccessTime = fileTime(st.st_atim);
        data->ftLastWriteTime = fileTime(st.st_mtim);
        if (!S_ISDIR(st.st_mode)) {
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
            data->nFileSizeLow = static_cast<uint32_t>(size);
        }
    } else {
        data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    std::copy(wide.begin(), wide.end(), data->cFileName);
    return true;
}

// Delivers the next entry that fits the record; false at the end.
bool deliverNext(SearchObject &s, WIN32_FIND_DATAW *data) {
    while (s.next < s.names.size()) {
        // The index moves on before the entry is tried, so a name that is too long is passed over
        // and not tried again.
        if (fillFindData(s, s.names[s.next++], data)) return true;
    }
    return false;
}

} // namespace

// Maps access and disposition to open flags and wraps the descriptor in a registered object.
// Without read or write access the file is opened for reading. Each failure after the open closes
// the descriptor before returning.
extern "C" HANDLE CreateFileW(const char16_t *name, uint32_t access, uint32_t /*share*/, void * /*security*/,
                              uint32_t disposition, uint32_t /*attributes*/, HANDLE /*templateFile*/) {
    if (!name || !name[0]) return INVALID_HANDLE_VALUE;
    int flags = O_CLOEXEC;
    const bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return INVALID_HANDLE_VALUE;
    }
    const std::string path = WideToUtf8(name, true);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // A directory can be opened for reading, so the kind is checked afterwards, on the descriptor
    // itself and not by a second look at the path.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) { // folders are not files here
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto *f = new (std::nothrow) FileObject;
    if (!f) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    f->kind = ObjectKind::File;
    f->fd = fd;
    if (!registerObject(f)) {
        ::close(fd);
        delete f;
        return INVALID_HANDLE_VALUE;
    }
    return f;
}

// Splits the 64-bit size: a file of 5368709120 bytes gives high 1 and low 1073741824. On failure
// sizeHigh is not written.
extern "C" uint32_t GetFileSize(HANDLE file, uint32_t *sizeHigh) {
    const int fd = fileDescriptor(file);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<uint32_t>(size >> 32);
    return static_cast<uint32_t>(size);
}

// With the high part given, both halves form one signed 64-bit offset: high -1 and low -10 make
// -10. The low half goes through uint32_t so its sign does not spread over the high half, hence
// high 1 and low -1 make 8589934591. The new position is returned the same way in two halves.
extern "C" uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t *distanceHigh, uint32_t method) {
    const int fd = fileDescriptor(file);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    int whence;
    switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return INVALID_SET_FILE_POINTER;
    }
    // Without the high part the distance is a signed 32-bit value.
    const int64_t offset = distanceHigh
                               ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                      static_cast<uint32_t>(distance))
                               : distance;
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(at) >> 32);
    return static_cast<uint32_t>(at);
}

// Repeats read until the request is filled, since one call may return less. Reaching the end of
// the file is a success with a smaller count, and an error still reports the bytes that arrived
// before it.
extern "C" BOOL ReadFile(HANDLE file, void *buffer, uint32_t bytes, uint32_t *bytesRead, void * /*overlapped*/) {
    if (bytesRead) *bytesRead = 0;
    const int fd = fileDescriptor(file);
    if (fd < 0 || (!buffer && bytes)) return FALSE;
    uint32_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, static_cast<uint8_t *>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead) *bytesRead = done;
            return FALSE;
        }
        if (n == 0) break; // end of file: success with what was read
        done += static_cast<uint32_t>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

// write may accept only part of the data, so the loop goes on from the first unwritten byte. On an
// error the count tells how much was already written.
extern "C" BOOL WriteFile(HANDLE file, const void *buffer, uint32_t bytes, uint32_t *bytesWritten,
                          void * /*overlapped*/) {
    if (bytesWritten) *bytesWritten = 0;
    const int fd = fileDescriptor(file);
    if (fd < 0 || (!buffer && bytes)) return FALSE;
    uint32_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, static_cast<const uint8_t *>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesWritten) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<uint32_t>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

// A search handle is refused here and stays open, as the kind must match. Once taken, the object
// is deleted even if close reports an error, so the handle cannot be used for a second attempt.
extern "C" BOOL CloseHandle(HANDLE object) {
    auto *f = static_cast<FileObject *>(takeObject(object, ObjectKind::File));
    if (!f) return FALSE;
    const int rc = ::close(f->fd);
    delete f;
    return rc == 0;
}

extern "C" HANDLE FindFirstFileW(const char16_t *pattern, WIN32_FIND_DATAW *data) {
    if (!pattern || !data) return INVALID_HANDLE_VALUE;
    // Splits the pattern behind its last separator. For docs\*.txt cut is 5, the folder keeps its
    // separator so names can be appended directly, and the mask is *.txt. A pattern that ends in a
    // separator has no mask and fails.
    const int32_t length = lstrlenW(pattern);
    int32_t cut = length;
    while (cut > 0 && pattern[cut - 1] != u'\\' && pattern[cut - 1] != u'/') --cut;
    const char16_t *mask = pattern + cut;
    if (!mask[0]) return INVALID_HANDLE_VALUE;
    // By plain matching "*.*" would require a dot and miss a name such as README, so it is treated
    // like "*".
    const bool matchAll = lstrcmpW(mask, u"*") == 0 || lstrcmpW(mask, u"*.*") == 0;

    auto s = std::unique_ptr<SearchObject>(new (std::nothrow) SearchObject);
    if (!s) return INVALID_HANDLE_VALUE;
    s->kind = ObjectKind::Search;
    s->next = 0;
    if (cut > 0) {
        std::u16string folder(pattern, static_cast<size_t>(cut));
        s->folder = WideToUtf8(folder.c_str(), true);
    }
    DIR *dir = ::opendir(s->folder.empty() ? "." : s->folder.c_str());
    if (!dir) return INVALID_HANDLE_VALUE;
    std::vector<std::string> names;
    // Building the strings may throw, and the directory must be closed on that path too.
    try {
        while (struct dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue; // placed first below
            if (matchAll || wildcardMatch(mask, Utf8ToWide(name).c_str())) names.push_back(name);
        }
        // readdir's order is arbitrary; callers see a stable, sorted listing.
        std::sort(names.begin(), names.end());
        for (const char *dot : {".", ".."}) {
            if (matchAll || wildcardMatch(mask, Utf8ToWide(dot).c_str())) s->names.push_back(dot);
        }
        s->names.insert(s->names.end(), names.begin(), names.end());
    } catch (...) {
        ::closedir(dir);
        return INVALID_HANDLE_VALUE;
    }
    ::closedir(dir);
    // The first entry is delivered before the object is registered, so a search without a match
    // creates no handle. On either failure the unique_ptr frees the object, and it lets go only
    // once the table holds it.
    if (!deliverNext(*s, data) || !registerObject(s.get())) return INVALID_HANDLE_VALUE;
    return s.release();
}

// The position moves outside the table's lock, so calls on one search handle must not overlap.
// False is the answer both at the end and for a handle that is not a live search.
extern "C" BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW *data) {
    if (!data) return FALSE;
    SearchObject *s = lookObject<SearchObject>(search, ObjectKind::Search);
    return s && deliverNext(*s, data);
}

extern "C" BOOL FindClose(HANDLE search) {
    auto *s = static_cast<SearchObject *>(takeObject(search, ObjectKind::Search));
    delete s;
    return s != nullptr;
}
