/*
 * Checks hiding texts and files in the low bits of picture samples against a second, test-side
 * writer of the stored format. Record lays out the bytes, Encode shifts them and adds parity,
 * Units splits the words into sample-sized pieces and Place writes them into a bitmap. Tests use
 * this chain to predict what PX_AddMessageToBitmap writes and to craft records for
 * PX_ExtractMessageFromBitmap. Hide and Extract wrap those two calls. Some tests change
 * process-wide state, the environment or the current folder, and put it back before they end.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

// Shifts a record when the caller gives no key; such a record stores no key bytes, so its key
// length is 0.
const std::u16string kDefaultKey = MESSAGE_DEFAULT_KEY;

// The stored format written out independently: header, key, name, message, shifted by the
// key's bytes, cut into 9-bit groups with row and column parity.
std::vector<uint8_t> Record(uint32_t length, uint8_t mode, uint8_t marker, const std::u16string *key,
                            const std::u16string *name, const std::vector<uint8_t> &message,
                            int keyLength = -1, int nameLength = -1) {
    // UTF-16 code units go out low byte first and a two-byte terminator follows, so u"keyz" takes
    // 4 x 2 + 2 = 10 bytes.
    auto bytesOf = [](const std::u16string &s) {
        std::vector<uint8_t> b;
        for (char16_t c : s) b.push_back(static_cast<uint8_t>(c)), b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(0), b.push_back(0);
        return b;
    };
    // A missing key or name adds no bytes, not even a terminator, and its length field becomes 0.
    // That is why pointers are taken: an empty string would still give two bytes.
    const std::vector<uint8_t> k = key ? bytesOf(*key) : std::vector<uint8_t>{};
    const std::vector<uint8_t> n = name ? bytesOf(*name) : std::vector<uint8_t>{};
    // The length comes from the caller, not from message.size(), so a header can claim more than
    // the body holds. The name length sits before the key length although the key comes first in
    // the body. Both are byte counts in a single byte; an override of 0 or more falsifies the
    // header without touching the body.
    const uint8_t header[8] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24), mode, marker,
                               static_cast<uint8_t>(nameLength >= 0 ? nameLength : n.size()),
                               static_cast<uint8_t>(keyLength >= 0 ? keyLength : k.size())};
    // Sized once and filled by copies: growing the vector by inserts trips a false
    // bounds warning of GCC 12 at -O3.
    std::vector<uint8_t> r(sizeof header + k.size() + n.size() + message.size());
    // std::copy returns the end of what it wrote, so each part starts where the one before it
    // stopped: with u"keyz" and no name the key begins at 8 and the message at 18.
    uint8_t *at = std::copy(header, header + sizeof header, r.data());
    at = std::copy(k.begin(), k.end(), at);
    at = std::copy(n.begin(), n.end(), at);
    std::copy(message.begin(), message.end(), at);
    return r;
}

// The body of a text message, low byte first: u"abc" gives 8 bytes with its terminator and 6
// without.
std::vector<uint8_t> TextBytes(const std::u16string &text, bool terminated = true) {
    std::vector<uint8_t> b;
    for (char16_t c : text) b.push_back(static_cast<uint8_t>(c)), b.push_back(static_cast<uint8_t>(c >> 8));
    if (terminated) b.push_back(0), b.push_back(0);
    return b;
}

// Takes the record by value because the shift is applied in place. Nine bits become a 16-bit word:
// three rows of three data bits and a parity bit, then a row of column parity. A single wrong bit
// upsets one row and one column, which locates it.
std::vector<uint16_t> Encode(std::vector<uint8_t> record, const std::u16string &key) {
    const auto *k = reinterpret_cast<const uint8_t *>(key.data());
    // The index wraps at the number of characters while k walks bytes, so u"keyz" shifts by 'k',
    // 0, 'e', 0 in turn. The sum wraps modulo 256. The key must not be empty, or the remainder
    // would divide by zero.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(record[i] + k[i % key.size()]);
    // One word more than the whole groups: 26 bytes are 208 bits, 23 full groups and a rest, hence
    // 24. When the bits divide evenly, as 9 bytes do with 72 / 9 = 8, a ninth word of zeros still
    // follows.
    const size_t bits = record.size() * 8, words = bits / 9 + 1;
    std::vector<uint16_t> out;
    for (size_t w = 0; w < words; ++w) {
        uint32_t nibbles[4] = {0, 0, 0, 0};
        for (int row = 0; row < 3; ++row) {
            uint32_t d = 0;
            for (int i = 0; i < 3; ++i) {
                const size_t b = w * 9 + row * 3 + i;
                // Bits are taken from the top of a byte down, and positions past the record read
                // as 0 to fill the last group.
                d = (d << 1) | (b < bits ? (record[b / 8] >> (7 - b % 8)) & 1u : 0u);
            }
            // The fourth bit makes the number of ones in the nibble even: 100 becomes 1001 and 110
            // becomes 1100.
            nibbles[row] = (d << 1) | (((d >> 2) ^ (d >> 1) ^ d) & 1u);
        }
        nibbles[3] = nibbles[0] ^ nibbles[1] ^ nibbles[2];
        // For u"abc" under u"keyz" the first byte is 8 + 0x6B = 0x73 and the next is 0, so the
        // first nine bits are 011 100 110, the rows 6, 9 and C, their XOR 3, and the word 0x69C3.
        out.push_back(static_cast<uint16_t>(nibbles[0] << 12 | nibbles[1] << 8 | nibbles[2] << 4 | nibbles[3]));
    }
    return out;
}

// Code units (bits of 8-bit samples, nibbles of 16-bit ones) of the words, in sample order.
std::vector<uint32_t> Units(const std::vector<uint16_t> &words, bool eight) {
    // The most significant part goes first in both cases: 0x69C3 gives the bits 0, 1, 1, 0 and so
    // on, or the nibbles 6, 9, C, 3.
    std::vector<uint32_t> units;
    for (uint16_t w : words)
        for (int i = 0; i < (eight ? 16 : 4); ++i)
            units.push_back(eight ? (w >> (15 - i)) & 1u : (w >> (12 - 4 * i)) & 0xFu);
    return units;
}

// Writes the code into the samples from sample `first` (row-major over all samples) on.
void Place(Bitmap &b, const std::vector<uint16_t> &words, size_t first, bool eight) {
    std::vector<uint32_t> samples = ReadSamples(*b);
    const std::vector<uint32_t> units = Units(words, eight);
    // ASSERT needs a function returning void, and it leaves Place alone, not the calling test. The
    // check precedes the first write, so a code that does not fit changes nothing.
    ASSERT_LE(first + units.size(), samples.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t &s = samples[first + i];
        s = eight ? (s & ~1u) | units[i] : (s & ~0xFu) | units[i];
    }
    WriteSamples(*b, samples);
}

std::vector<uint32_t> Noise(size_t n, uint32_t limit) {
    std::vector<uint32_t> v(n);
    // A fixed seed and wrapping 32-bit arithmetic give the same sequence on every call, so a
    // bitmap rebuilt with equal arguments equals the first. The low bits of such a generator
    // repeat quickly, so values are taken from bit 8 up: the first state is 1032213998, and with
    // limit 256 the first sample is 85.
    uint32_t state = 11;
    for (uint32_t &x : v) state = state * 1664525u + 1013904223u, x = (state >> 8) % limit;
    return v;
}

// A pixel layout that can carry a message. limit is the exclusive top of the sample values; eight
// selects one code bit per 8-bit sample instead of four per 16-bit sample, so a code word takes 16
// or 4 samples.
struct Kind {
    int bpp, order, spp;
    uint32_t limit;
    bool eight;
};
// The order matters: several tests pick a layout by its index, most often kKinds[1], the 24-bit
// one.
const Kind kKinds[] = {{8, BITMAP_ORDER_BGR, 1, 256, true},
                       {24, BITMAP_ORDER_BGR, 3, 256, true},
                       {16, BITMAP_ORDER_GRAY, 1, 65536, false},
                       {48, BITMAP_ORDER_BGR, 3, 65536, false}};

Bitmap NoisyBitmap(const Kind &k, int w, int h) { return MakeBitmap(w, h, k.bpp, Noise(size_t(w) * h * k.spp, k.limit), k.order); }

// A null key and a null position leave the choice to the library. The cast drops const because the
// options use the same field for the text going in here and coming out in Extract.
int32_t Hide(Bitmap &b, const char16_t *text, const char16_t *key = nullptr, int32_t *position = nullptr) {
    MessageOptions o{};
    o.message = const_cast<char16_t *>(text);
    o.key = key;
    o.position = position;
    return PX_AddMessageToBitmap(b.get(), &o);
}

// Extracts a text; "" when extraction fails (the answer in *result).
std::u16string Extract(Bitmap &b, int32_t *result, const char16_t *key = nullptr, int32_t *position = nullptr) {
    MessageOptions o{};
    o.key = key;
    o.position = position;
    *result = PX_ExtractMessageFromBitmap(b.get(), &o);
    // A failed call must hand out no memory, since the caller would not know to release it.
    if (*result != RES_SUCCESS) {
        EXPECT_EQ(o.message, nullptr);
        return u"";
    }
    // The text is copied before its memory goes. The pointer belongs to a locked global block, so
    // the handle is looked up, unlocked and freed in that order; GlobalFree answers null on
    // success.
    std::u16string text(static_cast<const char16_t *>(o.message));
    HGLOBAL handle = GlobalHandle(o.message);
    EXPECT_NE(handle, nullptr);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFree(handle), nullptr);
    return text;
}

std::filesystem::path TempFolder(const char *name) {
    // The process id keeps test programs running at the same time apart, and clearing the folder
    // removes leftovers of an earlier run with the same id. Tests delete parent_path(), the folder
    // of the whole process, when they are done.
    std::filesystem::path p = std::filesystem::temp_directory_path() / ("pxproc_msg_" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII paths only.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// The record sizes: 3 characters with a 4-character key are 26 bytes in 24 code words,
// 384 8-bit or 96 16-bit samples; with the default key 16 bytes in 15 words.
TEST(HiddenMessages, StoredFormatAndSizes) {
    struct Case {
        const char16_t *key;
        size_t words;
    };
    const Case cases[] = {{u"keyz", 24}, {nullptr, 15}};
    for (const Kind &k : kKinds)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << k.bpp << " bits, key " << (c.key ? "given" : "default"));
            // A one-channel picture has 480 samples, enough for the longest case: a start at 83
            // plus 384 samples is 467.
            Bitmap b = NoisyBitmap(k, 40, 12);
            const std::vector<uint32_t> before = ReadSamples(*b);
            int32_t position[2] = {3, 2};
            ASSERT_EQ(Hide(b, u"abc", c.key, position), RES_SUCCESS);
            const std::u16string key = c.key ? c.key : kDefaultKey;
            // The record holds a key only if the caller gave one, while the shift falls back on
            // the default key. The two are kept apart because the choice changes both the size and
            // the contents.
            const std::u16string storedKey = c.key ? std::u16string(c.key) : std::u16string();
            const std::vector<uint8_t> record =
                Record(8, 1, 0xFF, c.key ? &storedKey : nullptr, nullptr, TextBytes(u"abc"));
            ASSERT_EQ(record.size(), c.key ? 26u : 16u);
            const std::vector<uint16_t> words = Encode(record, key);
            ASSERT_EQ(words.size(), c.words);
            const std::vector<uint32_t> units = Units(words, k.eight);
            EXPECT_EQ(units.size(), c.words * (k.eight ? 16 : 4));
            // Pixel (3, 2) is pixel 83 in rows of 40, so the code starts at sample 83, or at 249
            // with three samples per pixel.
            const size_t first = (2 * 40 + 3) * k.spp;
            const std::vector<uint32_t> after = ReadSamples(*b);
            // The whole picture is compared: within the code only the low bits may change, outside
            // it nothing may.
            for (size_t i = 0; i < after.size(); ++i) {
                const uint32_t mask = k.eight ? 1u : 0xFu;
                if (i >= first && i < first + units.size())
                    ASSERT_EQ(after[i], (before[i] & ~mask) | units[i - first]) << i;
                else
                    ASSERT_EQ(after[i], before[i]) << i;
            }
        }
}

TEST(HiddenMessages, TextRoundTripsIntoTheLastRow) {
    const std::u16string text = u"A message that reaches the very last row of the picture.";
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.bpp);
        // Record: 8 + 10 (key) + 114 (text) = 132 bytes, 118 words.
        const size_t units = (132 * 8 / 9 + 1) * (k.eight ? 16 : 4);
        const int w = 50;
        const size_t samplesPerRow = size_t(w) * k.spp;
        // Spare rows keep the start out of the first row: 8-bit samples need 1888 units, 37 whole
        // rows of 50, so h is 40.
        const int h = static_cast<int>(units / samplesPerRow) + 3;
        Bitmap b = NoisyBitmap(k, w, h);
        // Start so that the last code unit lands in the last sample of the picture.
        const size_t total = samplesPerRow * h;
        // With 8 bits 2000 - 1888 = 112, pixel (12, 2), and nothing is over. With 24 bits 2250 -
        // 1888 = 362, pixel 120 or (20, 2), and 2 samples are over.
        const size_t firstPixel = (total - units) / k.spp;
        int32_t position[2] = {static_cast<int32_t>(firstPixel % w), static_cast<int32_t>(firstPixel / w)};
        const size_t pad = (total - units) % k.spp;  // samples left unused before the end
        ASSERT_EQ(Hide(b, text.c_str(), u"key!", position), RES_SUCCESS);
        // When the code ends exactly at the last sample, starting one pixel further right no
        // longer fits. The refused call must leave the picture equal to a freshly built one.
        if (pad == 0 && position[0] + 1 < w) {
            int32_t tooFar[2] = {position[0] + 1, position[1]};
            Bitmap c = NoisyBitmap(k, w, h);
            EXPECT_EQ(Hide(c, text.c_str(), u"key!", tooFar), RES_MESSAGE_TOO_LARGE);
            EXPECT_EQ(ReadSamples(*c), ReadSamples(*NoisyBitmap(k, w, h)));
        }
        int32_t result = 0;
        EXPECT_EQ(Extract(b, &result, u"key!", position), text);
        EXPECT_EQ(result, RES_SUCCESS);
        // Both keys begin with u"ke", which supplies all four bytes that Encode shifts by, so the
        // header reads the same and the stored copy of the key has to tell them apart.
        EXPECT_EQ(Extract(b, &result, u"key?", position), u"");
        EXPECT_TRUE(result == RES_NO_MESSAGE || result == RES_WRONG_MESSAGE_KEY) << result;
    }
}

TEST(HiddenMessages, DefaultPositionDefaultKeyAndOneFlippedBit) {
    Bitmap b = NoisyBitmap(kKinds[1], 64, 16);
    ASSERT_EQ(Hide(b, u"hello"), RES_SUCCESS);
    // The first code bit sits in the first sample of pixel (8, 2).
    std::vector<uint32_t> samples = ReadSamples(*b);
    // Sample 5 holds a data bit of the first word's second row, and that bit belongs to the length
    // field. Extraction has to repair it from the row and column parity to find the right length.
    samples[(2 * 64 + 8) * 3 + 5] ^= 1;
    WriteSamples(*b, samples);
    int32_t result = 0;
    EXPECT_EQ(Extract(b, &result), u"hello");
    EXPECT_EQ(result, RES_SUCCESS);
    // A key given on extraction where none was stored breaks the marker.
    EXPECT_EQ(Extract(b, &result, u"other"), u"");
    EXPECT_TRUE(result == RES_NO_MESSAGE || result == RES_WRONG_MESSAGE_KEY) << result;
}

// The default key comes from the setting when it is set: a message hidden under it reads
// back only under the same setting, and a setting that is no usable key is refused.
TEST(HiddenMessages, DefaultKeySetting) {
    // Runs on each way out of the test, also when an ASSERT returns early, so that later tests
    // meet the built-in key again.
    struct Restore {
        ~Restore() { unsetenv(MESSAGE_KEY_SETTING); }
    } restore;
    Bitmap b = NoisyBitmap(kKinds[1], 64, 16);
    // Holds a two-byte and a four-byte UTF-8 sequence; the latter becomes a surrogate pair in
    // UTF-16.
    ASSERT_EQ(setenv(MESSAGE_KEY_SETTING, "s\xC3\xA9tting \xF0\x9F\x94\x91", 1), 0);
    ASSERT_EQ(Hide(b, u"hello"), RES_SUCCESS);
    int32_t result = 0;
    EXPECT_EQ(Extract(b, &result), u"hello");
    EXPECT_EQ(result, RES_SUCCESS);
    unsetenv(MESSAGE_KEY_SETTING);
    EXPECT_EQ(Extract(b, &result), u"");
    EXPECT_TRUE(result == RES_NO_MESSAGE || result == RES_WRONG_MESSAGE_KEY) << result;
    // Empty counts as unset: the built-in key.
    ASSERT_EQ(setenv(MESSAGE_KEY_SETTING, "", 1), 0);
    Bitmap d = NoisyBitmap(kKinds[1], 64, 16);
    ASSERT_EQ(Hide(d, u"hi"), RES_SUCCESS);
    // Unset before reading back, so success shows that the empty setting had meant the built-in
    // key.
    unsetenv(MESSAGE_KEY_SETTING);
    EXPECT_EQ(Extract(d, &result), u"hi");
    EXPECT_EQ(result, RES_SUCCESS);
    const std::string tooLong(MESSAGE_MAX_NAME_CHARACTERS + 1, 'k');
    // In turn an overlong form, an encoded surrogate, a sequence cut short and a key one character
    // too long. Picture b holds a message, yet extraction has to report the bad setting instead of
    // trying another key.
    for (const std::string &bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("a\xE2\x82"),
                                   tooLong}) {
        ASSERT_EQ(setenv(MESSAGE_KEY_SETTING, bad.c_str(), 1), 0);
        Bitmap e = NoisyBitmap(kKinds[1], 64, 16);
        const std::vector<uint32_t> before = ReadSamples(*e);
        EXPECT_EQ(Hide(e, u"hi"), RES_INVALID_PARAMETER);
        EXPECT_EQ(ReadSamples(*e), before);
        EXPECT_EQ(Extract(b, &result), u"");
        EXPECT_EQ(result, RES_INVALID_PARAMETER);
    }
    // The longest key still passes, which pins the limit from both sides.
    ASSERT_EQ(setenv(MESSAGE_KEY_SETTING, std::string(MESSAGE_MAX_NAME_CHARACTERS, 'k').c_str(), 1), 0);
    Bitmap f = NoisyBitmap(kKinds[1], 64, 40);
    EXPECT_EQ(Hide(f, u"hi"), RES_SUCCESS);
}

TEST(HiddenMessages, FileRoundTripWritesOnlyTheCallersFile) {
    const std::filesystem::path folder = TempFolder("file");
    std::filesystem::create_directories(folder / "in");
    // The explicit length keeps the zero in the middle; 14 covers the 13 written bytes and the
    // literal's own closing zero.
    const std::string contents = std::string("binary\0data\xff\x01", 14);
    { std::ofstream(folder / "in" / "secret.bin", std::ios::binary) << contents; }
    const std::u16string input = Wide((folder / "in" / "secret.bin").string());
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.bpp);
        Bitmap b = NoisyBitmap(k, 80, 40);
        MessageOptions hide{};
        hide.fileName = const_cast<char16_t *>(input.c_str());
        hide.key = u"file key";
        ASSERT_EQ(PX_AddMessageToBitmap(b.get(), &hide), RES_SUCCESS);

        MessageOptions get{};
        get.key = u"file key";
        const std::u16string out = u"out.bin";
        const std::u16string folderText = Wide(folder.string());
        // fileName works both ways: going in it names the file to write inside folder, coming out
        // it holds the stored name in memory the caller must release.
        get.fileName = const_cast<char16_t *>(out.c_str());
        get.folder = folderText.c_str();
        ASSERT_EQ(PX_ExtractMessageFromBitmap(b.get(), &get), RES_SUCCESS);
        EXPECT_EQ(get.message, nullptr);
        // Compares addresses, not text. It has to hold before FreeMemory, which would otherwise be
        // given the test's own string.
        ASSERT_NE(get.fileName, out.c_str());
        // Only the final part of the name was stored, and it comes back as text.
        EXPECT_EQ(std::u16string(get.fileName), u"secret.bin");
        FreeMemory(get.fileName);
        std::ifstream written(folder / "out.bin", std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, contents);
        EXPECT_FALSE(std::filesystem::exists(folder / "secret.bin"));
        // The next layout writes the same name, so a leftover could pass for its output.
        std::filesystem::remove(folder / "out.bin");
    }
    MessageOptions missing{};
    const std::u16string none = Wide((folder / "none.bin").string());
    missing.fileName = const_cast<char16_t *>(none.c_str());
    Bitmap b = NoisyBitmap(kKinds[1], 80, 40);
    EXPECT_EQ(PX_AddMessageToBitmap(b.get(), &missing), RES_FILE_OPEN_FAILED);
    std::filesystem::remove_all(folder.parent_path());
}

// Names stored in the image are never opened, whatever they say.
TEST(HiddenMessages, StoredNamesAreOnlyText) {
    const std::filesystem::path folder = TempFolder("names");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::create_directories(folder / "work");
    // Relative names resolve against the current folder. Working one level down means that
    // u"../x", if it were opened, would show up as folder / "x", where the test looks for it.
    std::filesystem::current_path(folder / "work");
    const std::u16string names[] = {u"../x", u"/tmp/pxproc_abs_x", u"C:x", u"name:stream", u"..\\y"};
    for (const std::u16string &name : names) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        Bitmap b = NoisyBitmap(kKinds[1], 64, 32);
        const std::u16string key = u"k";
        const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
        // Mode 2 marks a file. The record is placed by hand because PX_AddMessageToBitmap stores
        // just the final part of a name and could not produce these.
        Place(b, Encode(Record(5, 2, 0xFF, &key, &name, payload), key), 0, true);
        MessageOptions get{};
        int32_t origin[2] = {0, 0};
        get.position = origin;
        get.key = key.c_str();
        const std::u16string out = u"safe.bin";
        get.fileName = const_cast<char16_t *>(out.c_str());
        ASSERT_EQ(PX_ExtractMessageFromBitmap(b.get(), &get), RES_SUCCESS);
        EXPECT_EQ(std::u16string(get.fileName), name);
        FreeMemory(get.fileName);
        EXPECT_TRUE(std::filesystem::exists(folder / "work" / "safe.bin"));
        std::filesystem::remove(folder / "work" / "safe.bin");
        // With the expected file gone, an empty folder shows that the stored name led to no second
        // file.
        EXPECT_TRUE(std::filesystem::is_empty(folder / "work"));
        EXPECT_FALSE(std::filesystem::exists(folder / "x"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/pxproc_abs_x"));
    }
    // The current folder has to be left before it is deleted.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder.parent_path());
}

// Without a caller's name the stored one names only a new file directly inside the folder:
// its final part, never over an existing file or through a link planted under that name.
TEST(HiddenMessages, StoredNamesWriteOnlyNewFilesInTheFolder) {
    const std::filesystem::path folder = TempFolder("stored");
    const std::filesystem::path out = folder / "out";
    std::filesystem::create_directories(out);
    const std::u16string outText = Wide(out.string());
    const std::u16string key = u"k";
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    // Extracts a crafted record naming `name`; answers the result and the name handed out.
    const auto extract = [&](const std::u16string &name, const char16_t *into, std::u16string *written) {
        Bitmap b = NoisyBitmap(kKinds[1], 64, 32);
        Place(b, Encode(Record(5, 2, 0xFF, &key, &name, payload), key), 0, true);
        MessageOptions get{};
        int32_t origin[2] = {0, 0};
        get.position = origin;
        get.key = key.c_str();
        // fileName stays null, which makes extraction fall back on the stored name; a null folder
        // means the current one.
        get.folder = into;
        const int32_t result = PX_ExtractMessageFromBitmap(b.get(), &get);
        // Ownership follows the result: on success the name is copied and then released here, on
        // failure none may be handed out.
        if (result == RES_SUCCESS) {
            EXPECT_EQ(get.message, nullptr);
            *written = get.fileName;
            FreeMemory(get.fileName);
        } else {
            EXPECT_EQ(get.fileName, nullptr);
        }
        return result;
    };
    const auto contents = [](const std::filesystem::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Slash, backslash and colon all end a leading part, so u"C:x" leaves x and u"name:stream"
    // leaves stream.
    const struct {
        std::u16string name;
        const char *file;
    } kept[] = {{u"../x", "x"}, {u"/tmp/pxproc_abs_x", "pxproc_abs_x"}, {u"C:x", "x"},
                {u"name:stream", "stream"}, {u"..\\y", "y"}, {u"plain.bin", "plain.bin"}};
    for (const auto &k : kept) {
        SCOPED_TRACE(std::string(k.name.begin(), k.name.end()));
        std::u16string written;
        ASSERT_EQ(extract(k.name, outText.c_str(), &written), RES_SUCCESS);
        EXPECT_EQ(written, outText + u"/" + Wide(k.file));
        EXPECT_EQ(contents(out / k.file), std::string("\1\2\3\4\5"));
        // An existing file would be refused, and two of the names end in x, so the file has to go
        // before the next turn.
        std::filesystem::remove(out / k.file);
        EXPECT_TRUE(std::filesystem::is_empty(out));
        EXPECT_FALSE(std::filesystem::exists(folder / "x"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/pxproc_abs_x"));
    }
    // Names that leave no usable final part.
    for (const std::u16string &bad : {std::u16string(u"dir/"), std::u16string(u"a/.."), std::u16string(u"."),
                                      std::u16string(u"x:"), std::u16string(u"bell\a"), std::u16string(u"del\x7f")}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        std::u16string written;
        // u"dir/" and u"x:" leave an empty rest, u"a/.." and u"." a dot name, and the last two
        // contain a control character.
        EXPECT_EQ(extract(bad, outText.c_str(), &written), RES_FILE_OPEN_FAILED);
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
    // An existing file keeps its contents; a link planted at the name is not followed.
    { std::ofstream(out / "taken.bin", std::ios::binary) << "mine"; }
    std::u16string written;
    EXPECT_EQ(extract(u"taken.bin", outText.c_str(), &written), RES_FILE_OPEN_FAILED);
    EXPECT_EQ(contents(out / "taken.bin"), "mine");
    // The target does not exist, so following the link would create it; its absence afterwards
    // shows that the link was left alone.
    std::filesystem::create_symlink(folder / "target.bin", out / "link.bin");
    EXPECT_EQ(extract(u"link.bin", outText.c_str(), &written), RES_FILE_OPEN_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder / "target.bin"));
    // Without a folder the name's final part is written in the current folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(out);
    EXPECT_EQ(extract(u"../here.bin", nullptr, &written), RES_SUCCESS);
    // Without a folder the name comes back bare, with neither a prefix nor the stored leading
    // part.
    EXPECT_EQ(written, u"here.bin");
    std::filesystem::current_path(previous);
    EXPECT_EQ(contents(out / "here.bin"), std::string("\1\2\3\4\5"));
    EXPECT_FALSE(std::filesystem::exists(folder / "here.bin"));
    std::filesystem::remove_all(folder.parent_path());
}

// Headers made to mislead: each is refused without reading past what the image holds.
TEST(HiddenMessages, CraftedHeadersAreRefused) {
    const std::u16string key = u"k";
    const std::u16string name = u"n";
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
        int32_t expected;
    };
    // A picture of 64 x 8 x 3 = 1536 samples holds 96 words, that is 864 bits or 108 bytes, so a
    // length of 4000 cannot fit. In the last case the record is well formed and shifted by u"k",
    // but its key field holds u"n".
    const Case cases[] = {
        {"mode 3", Record(4, 3, 0xFF, &key, nullptr, {1, 2, 3, 4}), RES_NO_MESSAGE},
        {"mode 0", Record(4, 0, 0xFF, &key, nullptr, {1, 2, 3, 4}), RES_NO_MESSAGE},
        {"marker", Record(4, 1, 0xFE, &key, nullptr, {1, 2, 0, 0}), RES_NO_MESSAGE},
        {"length past the image", Record(0xFFFFFFF0u, 1, 0xFF, &key, nullptr, {1, 2, 0, 0}), RES_NO_MESSAGE},
        {"length just past the image", Record(4000, 1, 0xFF, &key, nullptr, {1, 2, 0, 0}), RES_NO_MESSAGE},
        {"odd key length", Record(4, 1, 0xFF, &key, nullptr, {1, 2, 0, 0}, 3), RES_NO_MESSAGE},
        {"odd text length", Record(3, 1, 0xFF, &key, nullptr, {1, 2, 0}), RES_NO_MESSAGE},
        {"file without a name", Record(4, 2, 0xFF, &key, nullptr, {1, 2, 3, 4}), RES_NO_MESSAGE},
        {"odd name length", Record(4, 2, 0xFF, &key, &name, {1, 2, 3, 4}, -1, 3), RES_NO_MESSAGE},
        {"stored key differs", Record(4, 1, 0xFF, &name, nullptr, {65, 0, 0, 0}), RES_WRONG_MESSAGE_KEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b = NoisyBitmap(kKinds[1], 64, 8);
        Place(b, Encode(c.record, key), 0, true);
        int32_t origin[2] = {0, 0};
        int32_t result = 0;
        // The text is dropped, but Extract still checks that a refusal hands out no memory.
        Extract(b, &result, key.c_str(), origin);
        EXPECT_EQ(result, c.expected);
    }
    // A text stored without its terminator still comes back terminated.
    Bitmap b = NoisyBitmap(kKinds[1], 64, 8);
    // The length field says 6, so the end of the text has to come from it and not from a zero
    // inside the record.
    Place(b, Encode(Record(6, 1, 0xFF, &key, nullptr, TextBytes(u"abc", false)), key), 0, true);
    int32_t origin[2] = {0, 0};
    int32_t result = 0;
    EXPECT_EQ(Extract(b, &result, key.c_str(), origin), u"abc");
    // A header cut short by the end of the image.
    int32_t late[2] = {60, 7};
    // From (60, 7) on there are 4 pixels or 12 samples left, fewer than the 16 of a single code
    // word.
    EXPECT_EQ(Extract(b, &result, key.c_str(), late), u"");
    EXPECT_EQ(result, RES_NO_MESSAGE);
}

TEST(HiddenMessages, RefusedInputs) {
    Bitmap b = NoisyBitmap(kKinds[1], 32, 16);
    const std::vector<uint32_t> before = ReadSamples(*b);
    MessageOptions o{};
    EXPECT_EQ(PX_AddMessageToBitmap(b.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_ExtractMessageFromBitmap(b.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddMessageToBitmap(nullptr, &o), RES_FAILURE);
    EXPECT_EQ(PX_AddMessageToBitmap(b.get(), &o), RES_INVALID_PARAMETER);  // no input
    int32_t outside[][2] = {{32, 0}, {0, 16}, {-1, 0}, {0, -1}};
    for (auto &p : outside) EXPECT_EQ(Hide(b, u"x", nullptr, p), RES_INVALID_PARAMETER);
    // An empty key is an error, unlike a null one, which selects the default.
    EXPECT_EQ(Hide(b, u"x", u""), RES_INVALID_PARAMETER);
    // With the terminator 126 characters are 254 bytes and fit the one-byte length field; 127
    // would need 256. The accepted key then fails for lack of room: 8 + 254 + 4 = 266 bytes make
    // 237 words or 3792 samples, and the picture has 1536.
    const std::u16string longKey(127, u'k'), longestKey(126, u'k');
    EXPECT_EQ(Hide(b, u"x", longKey.c_str()), RES_INVALID_PARAMETER);
    EXPECT_EQ(Hide(b, u"x", longestKey.c_str()), RES_MESSAGE_TOO_LARGE);
    // The limit applies to the final part, 127 characters without the folder. The expected answer
    // concerns the name, not a failed opening.
    const std::u16string longName = u"/tmp/" + std::u16string(127, u'n');
    o.fileName = const_cast<char16_t *>(longName.c_str());
    EXPECT_EQ(PX_AddMessageToBitmap(b.get(), &o), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), before);
    int32_t result = 0;
    EXPECT_EQ(Extract(b, &result), u"");
    EXPECT_EQ(result, RES_NO_MESSAGE);

    struct Depth {
        int bpp, order;
        std::vector<PaletteEntry> palette;
    };
    std::vector<PaletteEntry> reversed = GreyPalette(256);
    std::reverse(reversed.begin(), reversed.end());
    // The 8-bit entry differs from the accepted kKinds[0] by its reversed grey palette, and the
    // first 16-bit entry from kKinds[2] by its colour order; the other depths have no accepted
    // form in kKinds.
    const Depth refused[] = {{12, BITMAP_ORDER_GRAY, {}}, {32, BITMAP_ORDER_BGR, {}}, {16, BITMAP_ORDER_BGR, {}},
                             {8, BITMAP_ORDER_BGR, reversed}, {4, BITMAP_ORDER_BGR, {}}, {64, BITMAP_ORDER_BGR, {}}};
    for (const Depth &d : refused) {
        Bitmap other = MakeBitmap(32, 16, d.bpp, {}, d.order, d.palette);
        EXPECT_EQ(Hide(other, u"x"), RES_NEEDS_COLOR) << d.bpp;
        EXPECT_EQ(Extract(other, &result), u"");
        EXPECT_EQ(result, RES_NEEDS_COLOR) << d.bpp;
    }
}

TEST(HiddenMessages, RegionOrientationAndCallbackStayAsTheyWere) {
    for (int orientation : {1, 3, 6}) {
        SCOPED_TRACE(orientation);
        Bitmap b = NoisyBitmap(kKinds[0], 40, 30);
        SetPictureRegion(*b, {"##..", ".##."});
        const Picture region = RegionPicture(*b);
        // Sets the field alone, without moving a pixel.
        b->orientation = orientation;
        {
            StatusRecorder recorder;
            ASSERT_EQ(Hide(b, u"turned", u"key"), RES_SUCCESS);
            // The full sequence is pinned, so a change in the progress steps shows up here. The
            // list is the same for all three orientations.
            EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 16, 17, 25, 50, 100}));
            int32_t result = 0;
            // Cleared so that the list below holds the steps of extraction alone.
            recorder.percents.clear();
            EXPECT_EQ(Extract(b, &result, u"key"), u"turned");
            EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 2, 14, 50, 75, 81, 99, 100}));
        }
        EXPECT_EQ(b->orientation, orientation);
        EXPECT_EQ(RegionPicture(*b), region);
    }
    Bitmap b = NoisyBitmap(kKinds[2], 40, 30);
    const std::vector<uint32_t> before = ReadSamples(*b);
    {
        // Answers 4 at the second report, which becomes the result of Hide. The picture must be
        // unchanged, so no sample may have been written for good by then.
        StatusRecorder stop(2, 4);
        EXPECT_EQ(Hide(b, u"stopped"), 4);
        EXPECT_EQ(ReadSamples(*b), before);
    }
    void *user = nullptr;
    EXPECT_EQ(GetStatusCallback(&user), nullptr);
    // Hides a real message without a callback, so the stop below interrupts an extraction that has
    // something to find.
    ASSERT_EQ(Hide(b, u"go"), RES_SUCCESS);
    StatusRecorder stop(3, 6);
    int32_t result = 0;
    EXPECT_EQ(Extract(b, &result), u"");
    EXPECT_EQ(result, 6);
}

TEST(HiddenMessages, OutOfMemory) {
    SweepAllocationFailures("hidden message", [](BitmapDescriptor *b) {
        MessageOptions hide{};
        int32_t origin[2] = {0, 0};
        // An empty text is the smallest message: 8 + 2 bytes make 9 words, 144 samples of 8 bits
        // or 36 of 16.
        hide.message = const_cast<char16_t *>(u"");
        hide.position = origin;
        int32_t result = PX_AddMessageToBitmap(b, &hide);
        // The 8-bit picture is too small for any record; its sweep covers the steps before.
        if (result == RES_MESSAGE_TOO_LARGE) return int32_t{RES_SUCCESS};
        if (result != RES_SUCCESS) return result;
        MessageOptions get{};
        get.position = origin;
        result = PX_ExtractMessageFromBitmap(b, &get);
        if (result == RES_SUCCESS) {
            // Released within the run, so that a repeated run does not pile up texts.
            HGLOBAL handle = GlobalHandle(get.message);
            GlobalUnlock(handle);
            GlobalFree(handle);
        }
        return result;
    });
}
