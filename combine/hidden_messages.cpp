// Hidden messages: a small self-describing record (header, key, file name, message),
// shifted by a key text and spread over parity-checked 16-bit code words, kept in the
// lowest bits of a bitmap's stored samples.
#include "combine/combine.h"
#include "frame/scoped.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kTextMode = 1, kFileMode = 2;
constexpr uint64_t kHeaderBytes = 8;
constexpr size_t kHeaderWords = 8; // 72 bits: the header and one byte more

struct MessageHeader {
    uint32_t length;    // message bytes (text: terminator included)
    uint8_t mode;       // 1 text, 2 file
    uint8_t marker;     // 0xFF
    uint8_t nameLength; // bytes of the file name, terminator included; 0 for text
    uint8_t keyLength;  // bytes of the key text, terminator included; 0 with the default key
};

// How the samples of an accepted bitmap hold the code: bytes per sample and samples per
// pixel, as stored.
struct MessageLayout {
    uint32_t bytesPerSample;
    uint32_t channels;
};

// 8-bit grey with the identity palette (other grey palettes would not give back the
// levels written), 24-bit colour, 16-bit grey data and 48-bit colour.
bool MessageLayoutOf(const BitmapDescriptor *bitmap, MessageLayout *layout) {
    switch (bitmap->bitsPerPixel) {
    case 8:
        if (IsGrayScaleBitmap(bitmap) != 1) return false;
        *layout = {1, 1};
        return true;
    case 24: *layout = {1, 3}; return true;
    case 16:
        if (bitmap->colorOrder != BITMAP_ORDER_GRAY) return false;
        *layout = {2, 1};
        return true;
    case 48: *layout = {2, 3}; return true;
    default: return false;
    }
}

// Code words of a record of `bytes` bytes: one per started 9-bit group, and one more
// when the bits fill the last group exactly (the stored format counts it so).
uint64_t CodeWordsFor(uint64_t bytes) { return bytes * 8 / 9 + 1; }

// Samples that hold `words` code words: 16 of 8 bits, or 4 of 16 bits, per word.
uint64_t SamplesFor(uint64_t words, const MessageLayout &layout) {
    return words * (layout.bytesPerSample == 1 ? 16u : 4u);
}

// Samples from the position to the end of the image.
uint64_t SamplesAvailable(const BitmapDescriptor *bitmap, const MessageLayout &layout, int32_t x, int32_t y) {
    const uint64_t pixels = static_cast<uint64_t>(bitmap->height - y) * static_cast<uint64_t>(bitmap->width) -
                            static_cast<uint64_t>(x);
    return pixels * layout.channels;
}

uint32_t Parity(uint32_t v) {
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1;
}

// A 9-bit group g8..g0 as a 4 x 4 block: three data bits and their even parity in each
// of the top three nibbles, their column parity in the lowest nibble.
uint16_t PackMessageGroup(uint32_t group) {
    auto row = [](uint32_t d) { return (d << 1) | Parity(d & 7); };
    const uint32_t n0 = row((group >> 6) & 7), n1 = row((group >> 3) & 7), n2 = row(group & 7);
    const uint32_t n3 = n0 ^ n1 ^ n2;
    return static_cast<uint16_t>((n0 << 12) | (n1 << 8) | (n2 << 4) | n3);
}

// The record's bit stream (most significant bit of each byte first) in 9-bit groups, the
// last one padded with zero bits.
void PackMessageGroups(const uint8_t *record, uint64_t bytes, uint16_t *words, uint64_t count) {
    const uint64_t bits = bytes * 8;
    for (uint64_t k = 0; k < count; ++k) {
        uint32_t group = 0;
        for (uint64_t b = 9 * k; b < 9 * k + 9; ++b) {
            const uint32_t bit = b < bits ? (record[b >> 3] >> (7 - (b & 7))) & 1u : 0u;
            group = (group << 1) | bit;
        }
        words[k] = PackMessageGroup(group);
    }
}

// Every row (nibble) and every column of the 4 x 4 block has even parity in a sound word;
// one flipped bit shows as one odd row and one odd column and is put right. Other damage
// is left as it is. Answers 1 for a sound word, 2 for a corrected one, 0 otherwise.
int32_t CheckMessageCodeWord(uint16_t *word) {
    uint32_t oddRows = 0;
    for (uint32_t r = 0; r < 4; ++r)
        oddRows |= Parity((*word >> (12 - 4 * r)) & 0xFu) << r;
    const uint32_t oddColumns = ((*word >> 12) ^ (*word >> 8) ^ (*word >> 4) ^ *word) & 0xFu;
    if (oddRows == 0 && oddColumns == 0)
        return 1;
    const bool oneRow = (oddRows & (oddRows - 1)) == 0;
    const bool oneColumn = oddColumns != 0 && (oddColumns & (oddColumns - 1)) == 0;
    if (oddRows == 0 || !oneRow || !oneColumn)
        return 0;
    uint32_t r = 0;
    while (!(oddRows & (1u << r))) ++r;
    *word = static_cast<uint16_t>(*word ^ (oddColumns << (12 - 4 * r)));
    return 2;
}

// The data bits (15-13, 11-9, 7-5) of each word as one 9-bit group, joined into
// count x 9 / 8 bytes, most significant bit first.
int32_t UnpackMessageGroups(const uint16_t *codeWords, uint8_t *outBytes, uint64_t count) {
    const uint64_t bytes = count * 9 / 8;
    uint64_t accumulator = 0;
    uint32_t held = 0;
    uint64_t written = 0;
    for (uint64_t k = 0; k < count && written < bytes; ++k) {
        const uint32_t w = codeWords[k];
        const uint32_t group = (((w >> 13) & 7) << 6) | (((w >> 9) & 7) << 3) | ((w >> 5) & 7);
        accumulator = (accumulator << 9) | group;
        held += 9;
        while (held >= 8 && written < bytes) {
            held -= 8;
            outBytes[written++] = static_cast<uint8_t>(accumulator >> held);
        }
        accumulator &= (uint64_t{1} << held) - 1;
    }
    return 1;
}

// Adds (direction 1) or takes away (-1) the key's bytes in memory order, cycling over as
// many of them as the key has characters.
void ShiftMessageBytes(uint8_t *bytes, uint64_t count, const char16_t *key, uint32_t keyCharacters,
                       int direction) {
    const auto *k = reinterpret_cast<const uint8_t *>(key);
    uint32_t j = 0;
    for (uint64_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(direction > 0 ? bytes[i] + k[j] : bytes[i] - k[j]);
        if (++j == keyCharacters)
            j = 0;
    }
}

// Visits the samples from (x, y) on in stored order, a row at a time: fn(row bytes, first
// sample, samples) for every row, until `samples` were handed over. Rows are stored back
// when `write` is set.
template <typename Fn>
int32_t VisitSamples(BitmapDescriptor *bitmap, const MessageLayout &layout, int32_t x, int32_t y,
                     uint64_t samples, bool write, Fn fn) {
    const uint32_t rowBytes = static_cast<uint32_t>(bitmap->bytesPerLine);
    auto row = AllocKernelArray<uint8_t>(rowBytes);
    if (!row)
        return RES_NO_MEMORY;
    const uint64_t perRow = static_cast<uint64_t>(bitmap->width) * layout.channels;
    uint64_t first = static_cast<uint64_t>(x) * layout.channels;
    for (int32_t r = y; samples > 0; ++r, first = 0) {
        if (r >= bitmap->height)
            return RES_NO_MESSAGE;
        int32_t result = GetBitmapRow(bitmap, row.get(), r, rowBytes);
        if (result != 1)
            return result;
        const uint64_t take = std::min(samples, perRow - first);
        fn(row.get(), first, take);
        if (write) {
            result = PutBitmapRow(bitmap, row.get(), r, rowBytes);
            if (result != 1)
                return result;
        }
        samples -= take;
    }
    return 1;
}

// Reads `count` code words from the samples at (x, y).
int32_t GatherCodeWords(BitmapDescriptor *bitmap, const MessageLayout &layout, int32_t x, int32_t y,
                        uint16_t *words, uint64_t count) {
    uint64_t unit = 0; // code units (bits or nibbles) gathered so far
    const bool eight = layout.bytesPerSample == 1;
    const uint32_t perWord = eight ? 16 : 4;
    uint32_t word = 0;
    return VisitSamples(bitmap, layout, x, y, SamplesFor(count, layout), false,
                        [&](uint8_t *row, uint64_t first, uint64_t take) {
                            for (uint64_t s = first; s < first + take; ++s) {
                                // 16-bit samples are stored low byte first.
                                const uint32_t value = eight ? row[s] & 1u : row[2 * s] & 0xFu;
                                word = (word << (eight ? 1 : 4)) | value;
                                if (++unit % perWord == 0) {
                                    words[unit / perWord - 1] = static_cast<uint16_t>(word);
                                    word = 0;
                                }
                            }
                        });
}

// Writes `count` code words into the samples at (x, y), bit 15 first.
int32_t ScatterCodeWords(BitmapDescriptor *bitmap, const MessageLayout &layout, int32_t x, int32_t y,
                         const uint16_t *words, uint64_t count) {
    uint64_t unit = 0;
    const bool eight = layout.bytesPerSample == 1;
    const uint32_t perWord = eight ? 16 : 4;
    return VisitSamples(bitmap, layout, x, y, SamplesFor(count, layout), true,
                        [&](uint8_t *row, uint64_t first, uint64_t take) {
                            for (uint64_t s = first; s < first + take; ++s, ++unit) {
                                const uint32_t word = words[unit / perWord];
                                const uint32_t place = static_cast<uint32_t>(unit % perWord);
                                if (eight) {
                                    const uint32_t bit = (word >> (15 - place)) & 1u;
                                    row[s] = static_cast<uint8_t>((row[s] & 0xFEu) | bit);
                                } else {
                                    const uint32_t nibble = (word >> (12 - 4 * place)) & 0xFu;
                                    row[2 * s] = static_cast<uint8_t>((row[2 * s] & 0xF0u) | nibble);
                                }
                            }
                        });
}

uint32_t WideLength(const char16_t *text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The part of a name after its last '\', '/' or ':'.
const char16_t *FinalPart(const char16_t *name) {
    const char16_t *last = name;
    for (const char16_t *p = name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':')
            last = p + 1;
    return last;
}

// The checks both workers start with, in their order.
int32_t CheckMessageEntry(const BitmapDescriptor *bitmap, const MessageOptions *options, bool hiding,
                          MessageLayout *layout) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED) || !bitmap->data)
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (!options)
        return RES_NULL_POINTER;
    if (options->size != sizeof(MessageOptions))
        return RES_INVALID_STRUCT_SIZE;
    if (hiding && !options->message && !options->fileName)
        return RES_INVALID_PARAMETER;
    if (!MessageLayoutOf(bitmap, layout))
        return RES_NEEDS_COLOR;
    return 1;
}

// The position (in the top-row-first view) and the key.
struct MessagePlace {
    int32_t x = 0, y = 0;
    const char16_t *key = nullptr;
    uint32_t keyCharacters = 0;
    bool defaultKey = false;
    char16_t settingKey[MESSAGE_MAX_NAME_CHARACTERS + 1] = {};
    MessagePlace() = default;
    MessagePlace(const MessagePlace &) = delete; // key may point into settingKey
    MessagePlace &operator=(const MessagePlace &) = delete;
};

// Decodes the UTF-8 text of the key setting into UTF-16 units, at most
// MESSAGE_MAX_NAME_CHARACTERS of them and a terminator. False for malformed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included) or a text too long.
bool DecodeKeySetting(const char *text, char16_t *key) {
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    uint32_t units = 0;
    while (*at) {
        uint32_t c = *at++;
        int more = 0;
        uint32_t least = 0;
        if (c >= 0xF0 && c <= 0xF4) {
            more = 3, least = 0x10000, c &= 0x07;
        } else if (c >= 0xE0) {
            if (c > 0xEF) return false;
            more = 2, least = 0x800, c &= 0x0F;
        } else if (c >= 0xC2) {
            more = 1, least = 0x80, c &= 0x1F;
        } else if (c >= 0x80) {
            return false;
        }
        for (; more > 0; --more, ++at) {
            if ((*at & 0xC0) != 0x80) return false;
            c = c << 6 | (*at & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        const uint32_t need = c >= 0x10000 ? 2 : 1;
        if (units + need > MESSAGE_MAX_NAME_CHARACTERS) return false;
        if (need == 2) {
            key[units++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            key[units++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            key[units++] = static_cast<char16_t>(c);
        }
    }
    key[units] = 0;
    return true;
}

// The key of messages hidden without one: the setting MESSAGE_KEY_SETTING when it is set
// and not empty, else MESSAGE_DEFAULT_KEY. Answers RES_INVALID_PARAMETER for a setting
// that is not a usable key, so a mistyped setting never hides under another key.
int32_t DefaultMessageKey(MessagePlace *place) {
    const char *setting = secure_getenv(MESSAGE_KEY_SETTING);
    if (!setting || !*setting) {
        place->key = MESSAGE_DEFAULT_KEY;
        return 1;
    }
    if (!DecodeKeySetting(setting, place->settingKey))
        return RES_INVALID_PARAMETER;
    place->key = place->settingKey;
    return 1;
}

int32_t PlaceMessage(const BitmapDescriptor *view, const MessageOptions *options, MessagePlace *place) {
    place->x = options->position ? options->position[0] : view->width / 8;
    place->y = options->position ? options->position[1] : view->height / 8;
    if (place->x < 0 || place->x >= view->width || place->y < 0 || place->y >= view->height)
        return RES_INVALID_PARAMETER;
    place->defaultKey = options->key == nullptr;
    if (place->defaultKey) {
        const int32_t result = DefaultMessageKey(place);
        if (result != 1)
            return result;
    } else {
        place->key = options->key;
    }
    place->keyCharacters = WideLength(place->key);
    if (place->keyCharacters == 0 || place->keyCharacters > MESSAGE_MAX_NAME_CHARACTERS)
        return RES_INVALID_PARAMETER;
    return 1;
}

struct FileCloser {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~FileCloser() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

void PutHeader(uint8_t *bytes, const MessageHeader &header) {
    bytes[0] = static_cast<uint8_t>(header.length);
    bytes[1] = static_cast<uint8_t>(header.length >> 8);
    bytes[2] = static_cast<uint8_t>(header.length >> 16);
    bytes[3] = static_cast<uint8_t>(header.length >> 24);
    bytes[4] = header.mode;
    bytes[5] = header.marker;
    bytes[6] = header.nameLength;
    bytes[7] = header.keyLength;
}

MessageHeader ReadHeader(const uint8_t *bytes) {
    MessageHeader header{};
    header.length = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                    uint32_t{bytes[3]} << 24;
    header.mode = bytes[4];
    header.marker = bytes[5];
    header.nameLength = bytes[6];
    header.keyLength = bytes[7];
    return header;
}

// The embedding into the bitmap stored top row first.
int32_t AddMessageRows(BitmapDescriptor *view, const MessageOptions *options, const MessageLayout &layout,
                       const BitmapDescriptor *caller) {
    MessagePlace start;
    int32_t result = PlaceMessage(view, options, &start);
    if (result != 1)
        return result;

    MessageHeader header{};
    header.marker = kMarker;
    header.keyLength = start.defaultKey ? 0 : static_cast<uint8_t>((start.keyCharacters + 1) * 2);
    const uint64_t available = SamplesAvailable(view, layout, start.x, start.y);
    const auto fits = [&](uint64_t recordBytes) {
        return SamplesFor(CodeWordsFor(recordBytes), layout) <= available;
    };

    const char16_t *name = nullptr;
    uint32_t nameCharacters = 0;
    KernelBuffer<uint8_t> fileData;
    uint64_t messageBytes = 0;
    if (options->message) {
        header.mode = kTextMode;
        messageBytes = (uint64_t{WideLength(static_cast<const char16_t *>(options->message))} + 1) * 2;
        if (messageBytes > UINT32_MAX)
            return RES_MESSAGE_TOO_LARGE;
    } else {
        header.mode = kFileMode;
        // Only the final part of the name goes into the image.
        name = FinalPart(options->fileName);
        nameCharacters = WideLength(name);
        if (nameCharacters == 0 || nameCharacters > MESSAGE_MAX_NAME_CHARACTERS)
            return RES_INVALID_PARAMETER;
        header.nameLength = static_cast<uint8_t>((nameCharacters + 1) * 2);
        FileCloser file;
        file.file = CreateFileW(options->fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.file == INVALID_HANDLE_VALUE)
            return RES_FILE_OPEN_FAILED;
        uint32_t high = 0;
        const uint32_t low = GetFileSize(file.file, &high);
        if (low == INVALID_FILE_SIZE && high == 0)
            return RES_FILE_READ_FAILED;
        messageBytes = (uint64_t{high} << 32) | low;
        // A file that cannot fit is not read into memory at all.
        if (high != 0 || !fits(kHeaderBytes + header.keyLength + header.nameLength + messageBytes))
            return RES_MESSAGE_TOO_LARGE;
        fileData = AllocKernelArray<uint8_t>(messageBytes);
        if (!fileData)
            return RES_NO_MEMORY;
        std::memset(fileData.get(), 0, std::max<uint64_t>(messageBytes, 1));
        uint32_t read = 0;
        if (SetFilePointer(file.file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(file.file, fileData.get(), low, &read, nullptr) || read != low)
            return RES_FILE_READ_FAILED;
    }
    header.length = static_cast<uint32_t>(messageBytes);

    ScopedProgress progress;
    result = InitProgressFull(progress.get(), caller);
    if (result != 1)
        return result;
    if ((result = StepProgress(progress.get(), 16)) != 1)
        return result;

    const uint64_t recordBytes = kHeaderBytes + header.keyLength + header.nameLength + messageBytes;
    if (!fits(recordBytes))
        return RES_MESSAGE_TOO_LARGE;

    // The record: header, key text, file name, message (each length terminator included).
    auto record = AllocKernelArray<uint8_t>(recordBytes);
    if (!record)
        return RES_NO_MEMORY;
    uint8_t *at = record.get();
    PutHeader(at, header);
    at += kHeaderBytes;
    std::memcpy(at, start.key, header.keyLength);
    at += header.keyLength;
    if (name)
        std::memcpy(at, name, header.nameLength);
    at += header.nameLength;
    std::memcpy(at, options->message ? options->message : fileData.get(), messageBytes);
    fileData.reset();
    if ((result = StepProgress(progress.get(), 17)) != 1)
        return result;
    ShiftMessageBytes(record.get(), recordBytes, start.key, start.keyCharacters, 1);
    if ((result = StepProgress(progress.get(), 25)) != 1)
        return result;
    const uint64_t words = CodeWordsFor(recordBytes);
    auto code = AllocKernelArray<uint16_t>(words);
    if (!code)
        return RES_NO_MEMORY;
    PackMessageGroups(record.get(), recordBytes, code.get(), words);
    record.reset();
    if ((result = StepProgress(progress.get(), static_cast<int32_t>(25 * layout.bytesPerSample + 25))) != 1)
        return result;

    result = ScatterCodeWords(view, layout, start.x, start.y, code.get(), words);
    if (result != 1)
        return result;
    MarkBitmapModified(view);
    return StepProgress(progress.get(), 100);
}

int32_t AddMessageImpl(BitmapDescriptor *bitmap, MessageOptions *options) {
    MessageLayout layout{};
    const int32_t result = CheckMessageEntry(bitmap, options, true, &layout);
    if (result != 1)
        return result;
    // A bitmap stored otherwise is worked as a turned copy that replaces it on success.
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *view) {
        return AddMessageRows(view, options, layout, bitmap);
    });
}

struct GlobalBlock {
    HGLOBAL handle = nullptr;
    void *locked = nullptr;
    ~GlobalBlock() {
        if (!handle) return;
        if (locked) GlobalUnlock(handle);
        GlobalFree(handle);
    }
    void Release() { handle = nullptr; locked = nullptr; }
};

// A stored text of `bytes` bytes read up to its first terminator, compared with a caller's.
bool SameText(const uint8_t *stored, uint32_t bytes, const char16_t *text, uint32_t characters) {
    const uint32_t storedCharacters = bytes / 2;
    for (uint32_t i = 0; i < storedCharacters; ++i) {
        const char16_t c = static_cast<char16_t>(stored[2 * i] | (stored[2 * i + 1] << 8));
        if (c == 0)
            return i == characters;
        if (i >= characters || c != text[i])
            return false;
    }
    return storedCharacters == characters;
}

// A stored name is written only as a name inside the caller's folder: its final part,
// which must be neither empty, "." nor "..", and hold no control character.
bool UsableStoredName(const char16_t *name) {
    if (!name[0] || (name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]))))
        return false;
    for (const char16_t *p = name; *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// The name of the extracted file, joined to the folder when one is given.
KernelBuffer<char16_t> OutputPath(const char16_t *folder, const char16_t *name) {
    const uint64_t folderCharacters = folder ? WideLength(folder) : 0;
    const uint64_t nameCharacters = WideLength(name);
    const bool separator = folderCharacters > 0 && folder[folderCharacters - 1] != u'/' &&
                           folder[folderCharacters - 1] != u'\\';
    auto path = AllocKernelArray<char16_t>(folderCharacters + separator + nameCharacters + 1);
    if (!path)
        return path;
    char16_t *at = path.get();
    if (folderCharacters) std::memcpy(at, folder, folderCharacters * 2);
    at += folderCharacters;
    if (separator) *at++ = u'/';
    std::memcpy(at, name, nameCharacters * 2);
    at[nameCharacters] = 0;
    return path;
}

int32_t ExtractMessageImpl(BitmapDescriptor *bitmap, MessageOptions *options) {
    MessageLayout layout{};
    int32_t result = CheckMessageEntry(bitmap, options, false, &layout);
    if (result != 1)
        return result;
    // Read from a copy stored top row first when the bitmap is stored otherwise.
    BitmapDescriptor *view = bitmap;
    BitmapCopy turned;
    if (bitmap->orientation != 1 && bitmap->orientation != 0) {
        turned.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
        if (!turned)
            return RES_NO_MEMORY;
        result = ChangeBitmapOrientation(turned.get(), bitmap, PX_DESCRIPTOR_SIZE, 1, 7);
        if (result != 1) {
            InitBitmap(turned.get(), PX_DESCRIPTOR_SIZE, 0, 0, 0);
            return result;
        }
        view = turned.get();
    }
    MessagePlace start;
    result = PlaceMessage(view, options, &start);
    if (result != 1)
        return result;
    result = AccessBitmap(view);
    if (result != 1)
        return result;
    struct Release {
        BitmapDescriptor *bitmap;
        ~Release() { ReleaseBitmap(bitmap); }
    } release{view};

    // The header: eight code words, if the image holds that many from the position.
    const uint64_t available = SamplesAvailable(view, layout, start.x, start.y);
    if (SamplesFor(kHeaderWords, layout) > available)
        return RES_NO_MESSAGE;
    uint16_t headerWords[kHeaderWords];
    result = GatherCodeWords(view, layout, start.x, start.y, headerWords, kHeaderWords);
    if (result != 1)
        return result;
    for (uint16_t &w : headerWords) CheckMessageCodeWord(&w);
    uint8_t headerBytes[kHeaderWords * 9 / 8];
    UnpackMessageGroups(headerWords, headerBytes, kHeaderWords);
    ShiftMessageBytes(headerBytes, kHeaderBytes, start.key, start.keyCharacters, -1);
    const MessageHeader header = ReadHeader(headerBytes);
    // Lengths come from the image: each is checked before it sizes anything.
    if (header.marker != kMarker || (header.mode != kTextMode && header.mode != kFileMode) ||
        (header.mode == kFileMode && header.nameLength == 0) || header.nameLength % 2 != 0 ||
        header.keyLength % 2 != 0 || (header.mode == kTextMode && (header.length < 2 || header.length % 2 != 0)))
        return RES_NO_MESSAGE;
    const uint64_t recordBytes = kHeaderBytes + header.keyLength + header.nameLength + uint64_t{header.length};
    const uint64_t words = CodeWordsFor(recordBytes);
    if (SamplesFor(words, layout) > available)
        return RES_NO_MESSAGE;
    ScopedProgress progress;
    result = InitProgressFull(progress.get(), bitmap);
    if (result != 1)
        return result;
    if ((result = StepProgress(progress.get(), 2)) != 1)
        return result;

    auto code = AllocKernelArray<uint16_t>(words);
    auto record = AllocKernelArray<uint8_t>(words * 9 / 8);
    if (!code || !record)
        return RES_NO_MEMORY;
    result = GatherCodeWords(view, layout, start.x, start.y, code.get(), words);
    if (result != 1)
        return result;
    if ((result = StepProgress(progress.get(), 14)) != 1)
        return result;
    for (uint64_t k = 0; k < words; ++k) CheckMessageCodeWord(&code.get()[k]);
    if ((result = StepProgress(progress.get(), 50)) != 1)
        return result;
    UnpackMessageGroups(code.get(), record.get(), words);
    code.reset();
    if ((result = StepProgress(progress.get(), 75)) != 1)
        return result;
    ShiftMessageBytes(record.get(), recordBytes, start.key, start.keyCharacters, -1);
    if ((result = StepProgress(progress.get(), 81)) != 1)
        return result;

    const uint8_t *storedKey = record.get() + kHeaderBytes;
    const uint8_t *storedName = storedKey + header.keyLength;
    const uint8_t *message = storedName + header.nameLength;
    if (header.keyLength != 0 && !SameText(storedKey, header.keyLength, start.key, start.keyCharacters))
        return RES_WRONG_MESSAGE_KEY;

    GlobalBlock text;
    KernelBuffer<char16_t> nameBlock;
    if (header.mode == kTextMode) {
        // Zero-filled and one character longer, so the text ends even if the stored one
        // does not.
        text.handle = GlobalAlloc(GHND, uint64_t{header.length} + 2);
        if (!text.handle)
            return RES_NO_MEMORY;
        text.locked = GlobalLock(text.handle);
        if (!text.locked)
            return RES_NO_MEMORY;
        std::memcpy(text.locked, message, header.length);
    } else {
        nameBlock = AllocKernelArray<char16_t>(header.nameLength / 2 + 1);
        if (!nameBlock)
            return RES_NO_MEMORY;
        std::memcpy(nameBlock.get(), storedName, header.nameLength);
        nameBlock.get()[header.nameLength / 2] = 0;
        // A file the caller names is written where the caller says. Otherwise the stored
        // name, which comes from the image, names only a new file in the caller's folder: an
        // existing file, or a link planted under that name, is left alone.
        const bool named = options->fileName != nullptr;
        const char16_t *leaf = named ? options->fileName : FinalPart(nameBlock.get());
        if (!named && !UsableStoredName(leaf))
            return RES_FILE_OPEN_FAILED;
        auto path = OutputPath(options->folder, leaf);
        if (!path)
            return RES_NO_MEMORY;
        FileCloser file;
        file.file = CreateFileW(path.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, named ? CREATE_ALWAYS : CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.file == INVALID_HANDLE_VALUE)
            return RES_FILE_OPEN_FAILED;
        uint32_t written = 0;
        if (!WriteFile(file.file, message, header.length, &written, nullptr) || written != header.length)
            return RES_FILE_WRITE_FAILED;
        if (!CloseHandle(file.file)) {
            file.file = INVALID_HANDLE_VALUE;
            return RES_FILE_WRITE_FAILED;
        }
        file.file = INVALID_HANDLE_VALUE;
        // Handed out: the stored name for a caller-named file, else the path written.
        if (!named)
            nameBlock = std::move(path);
    }
    if ((result = StepProgress(progress.get(), 99)) != 1)
        return result;
    if ((result = StepProgress(progress.get(), 100)) != 1)
        return result;
    options->message = text.locked;
    if (header.mode == kFileMode)
        options->fileName = nameBlock.release();
    text.Release();
    return 1;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_AddMessageToBitmap(BitmapDescriptor *bitmap, MessageOptions *options) {
    if (!options)
        return RES_NULL_POINTER;
    MessageOptions work = *options;
    work.size = sizeof(MessageOptions);
    return AddMessageImpl(bitmap, &work);
}

PX_EXPORT int32_t PXAPI PX_ExtractMessageFromBitmap(BitmapDescriptor *bitmap, MessageOptions *options) {
    if (!options)
        return RES_NULL_POINTER;
    MessageOptions work = *options;
    work.size = sizeof(MessageOptions);
    const int32_t result = ExtractMessageImpl(bitmap, &work);
    if (result == 1) {
        options->message = work.message;
        options->key = work.key;
        options->fileName = work.fileName;
        options->folder = work.folder;
        options->position = work.position;
    }
    return result;
}
