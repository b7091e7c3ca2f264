// Files, directory listing and wide strings.
#include "pxproc.h"
#include "platform/win/wide_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary directory, removed at the end.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the unique ending over the six X's, so the name has to be a writable
        // array and not a string literal.
        char name[] = "/tmp/pxwin_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    // The tail is appended as plain text, not joined as a path component, so the caller brings the
    // separator and can choose a slash or a backslash.
    std::u16string wide(const std::string &tail = "") const { return Utf8ToWide(path.string() + tail); }
};

void touch(const fs::path &p, const std::string &content = "x") { std::ofstream(p) << content; }

// Gives the names in the order the search delivers them. Nothing is sorted here, so comparing the
// result with a list checks the order of the search too. A search that finds no match gives an
// empty list.
std::vector<std::string> listing(const std::u16string &pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled data with the first entry, so the name is taken before
    // FindNextFileW overwrites it.
    do names.push_back(WideToUtf8(data.cFileName));
    while (FindNextFileW(h, &data));
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(WideStrings, CopyConcatenateCompareByCodeUnits) {
    char16_t buffer[32];
    EXPECT_EQ(lstrcpyW(buffer, u"C:\\tiles"), buffer);
    lstrcatW(buffer, u"\\");
    lstrcatW(buffer, u"*.*");
    EXPECT_EQ(lstrcmpW(buffer, u"C:\\tiles\\*.*"), 0);
    // 8 units of "C:\tiles", 1 for the separator and 3 for "*.*" make 12; the terminator is not
    // counted.
    EXPECT_EQ(lstrlenW(buffer), 12);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_LT(lstrcmpW(u"Tile", u"tile"), 0); // case counts
    EXPECT_GT(lstrcmpW(u"ab", u"a"), 0);
    // Units compare as unsigned: 0x00E9 is below 0xFFFF. Read as a signed 16-bit value, 0xFFFF
    // would be -1 and the order would flip.
    EXPECT_LT(lstrcmpW(u"a\u00e9", u"a\uffff"), 0);
}

TEST(WideStrings, Utf8RoundTripAndPathSeparators) {
    // The characters take 1, 2, 3 and 4 bytes in UTF-8, and the last one is a surrogate pair in
    // UTF-16, so each encoding length is covered. The backslash comes out as a slash because of
    // the second argument below.
    const char16_t text[] = u"a\\b\u00e9\u20ac\U0001F600";
    std::string utf8 = WideToUtf8(text, true);
    EXPECT_EQ(utf8, "a/b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("a/b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u16string(u"a/b\u00e9\u20ac\U0001F600"));
    // A high surrogate with no low one after it becomes U+FFFD, and the y that follows must
    // survive instead of being swallowed as the second half.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(WideToUtf8(lone), "x\xEF\xBF\xBDy");
    EXPECT_EQ(Utf8ToWide("\xC3"), std::u16string(u"\ufffd"));        // truncated sequence
    // These two bytes are a slash spelled in too many bytes. They must not decode to a slash, and
    // together they give a single replacement character.
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), std::u16string(u"\ufffd"));    // overlong
}

TEST(Files, WriteThenReadBackThroughBackslashPath) {
    TempFolder dir;
    const std::u16string name = dir.wide() + u"\\message.bin";
    // The umask belongs to the whole process and acts when a file is created. It is set before
    // CreateFileW to make the permissions checked below predictable, and put back afterwards for
    // the other tests.
    const mode_t mask = umask(022); // the mode asked for is 0644
    HANDLE out = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(100000);
    // The values differ between nearby offsets: byte 0 is 0 and byte 10 is 70, so a seek that did
    // nothing would show in the read at offset 10.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(out, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(CloseHandle(out));
    umask(mask);
    EXPECT_EQ(fs::status(dir.path / "message.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    HANDLE in = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    // Starts at a value other than zero, so the check below notices a call that leaves the high
    // half unwritten.
    uint32_t high = 7;
    EXPECT_EQ(GetFileSize(in, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    // Ten bytes longer than the file, so the full read asks for 100010 bytes and can get only
    // 100000.
    std::vector<uint8_t> back(bytes.size() + 10);
    uint32_t got = 0;
    EXPECT_EQ(SetFilePointer(in, 10, nullptr, FILE_BEGIN), 10u);
    EXPECT_TRUE(ReadFile(in, back.data(), 20, &got, nullptr));
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(back[0], bytes[10]);
    // The short read left the position at 30, so the file has to be rewound before it is compared
    // from its start.
    EXPECT_EQ(SetFilePointer(in, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(ReadFile(in, back.data(), static_cast<uint32_t>(back.size()), &got, nullptr));
    EXPECT_EQ(got, bytes.size()); // short at the end of the file, still a success
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
    EXPECT_TRUE(CloseHandle(in));
    EXPECT_FALSE(CloseHandle(in));
}

TEST(Files, FailuresGiveInvalidHandles) {
    TempFolder dir;
    const std::u16string missing = dir.wide("/none.txt");
    EXPECT_EQ(CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    const std::u16string folder = dir.wide();
    // The folder exists, and a plain POSIX open for reading would accept it, so the refusal has to
    // come from the layer.
    EXPECT_EQ(CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    // Preset to 5 to show that a failed read still sets the count to zero.
    uint32_t n = 5;
    char c;
    EXPECT_FALSE(ReadFile(nullptr, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(DirectorySearch, SortedListingWithDotsFirst) {
    TempFolder dir;
    // Created out of order. An exclamation mark sorts below a dot by code, so a plain sort would
    // put "!first" ahead of "." and ".."; the expected list needs the dots placed first.
    for (const char *n : {"b.png", "A.bmp", "c", "!first", "a.jpg"}) touch(dir.path / n);
    fs::create_directory(dir.path / "sub");
    const std::vector<std::string> all = {".", "..", "!first", "A.bmp", "a.jpg", "b.png", "c", "sub"};
    EXPECT_EQ(listing(dir.wide("\\*.*")), all); // "*.*" also matches names without a dot
    EXPECT_EQ(listing(dir.wide("/*")), all);

    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(dir.wide("\\*.*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int directories = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ++directories;
        if (WideToUtf8(data.cFileName) == "b.png") {
            // touch writes the single character x by default, hence one byte.
            EXPECT_EQ(data.nFileSizeLow, 1u);
        }
    } while (FindNextFileW(h, &data));
    // The three are ".", ".." and "sub".
    EXPECT_EQ(directories, 3);
    EXPECT_FALSE(FindNextFileW(h, &data)); // stays at the end
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));
}

TEST(DirectorySearch, WildcardsAndFailures) {
    TempFolder dir;
    for (const char *n : {"t1.PNG", "t2.png", "t10.png", "x.jpg"}) touch(dir.path / n);
    // Matching ignores case, so "*.png" finds t1.PNG, and a question mark stands for exactly one
    // character, which leaves t10.png out. The order goes by character and not by number: t10
    // comes before t2.
    const struct {
        const char *mask;
        std::vector<std::string> names;
    } cases[] = {
        {"\\*.png", {"t1.PNG", "t10.png", "t2.png"}},
        {"\\t?.png", {"t1.PNG", "t2.png"}},
        {"\\x.jpg", {"x.jpg"}},
        {"\\*.gif", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(listing(dir.wide(c.mask)), c.names) << c.mask;
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(dir.wide("/missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(u"", &data), INVALID_HANDLE_VALUE);
}

} // namespace
