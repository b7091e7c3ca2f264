// Wide strings as UTF-16 code units, and their conversion to and from UTF-8.
#include "platform/win/wide_text.h"
#include "pxproc/windows.h"

// Counts code units, so a surrogate pair counts as two.
extern "C" int32_t lstrlenW(const char16_t *text) {
    if (!text) return 0;
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Copies the terminator too; destination needs room for lstrlenW(source) + 1 units, as nothing
// here bounds the copy.
extern "C" char16_t *lstrcpyW(char16_t *destination, const char16_t *source) {
    if (!destination || !source) return nullptr;
    char16_t *d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

// Destination must already be terminated, since its length decides where the copy starts, and must
// have room for both texts.
extern "C" char16_t *lstrcatW(char16_t *destination, const char16_t *source) {
    if (!destination || !source) return nullptr;
    lstrcpyW(destination + lstrlenW(destination), source);
    return destination;
}

// Orders by code unit value without regard to language or case rules; null sorts before any text,
// and two nulls are equal.
extern "C" int32_t lstrcmpW(const char16_t *a, const char16_t *b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

std::string WideToUtf8(const char16_t *text, bool pathSeparators) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // Reading text[i + 1] stays in bounds: text[i] is not the terminator, so the next unit is
        // at worst the terminator, which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (pathSeparators && c == u'\\') c = u'/';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t c;
        size_t extra;
        // The smallest value that needs this sequence length; anything below it is an overlong
        // form. C0 AF decodes to 0x2F, under 0x80, and is refused.
        uint32_t min;
        if (b < 0x80) {
            c = b, extra = 0, min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1Fu, extra = 1, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0Fu, extra = 2, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07u, extra = 3, min = 0x10000;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Ends as the number of bytes used, the lead byte included; k <= extra means the sequence
        // was cut short.
        size_t k = 1;
        for (; k <= extra && i + k < n; ++k) {
            const uint8_t t = static_cast<uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) break;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (k <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            // Skips just the bytes that fitted, so the one that broke the sequence is read again
            // as a lead: E2 82 41 gives U+FFFD and then "A".
            i += k;
            continue;
        }
        i += k;
        if (c >= 0x10000) {
            // The reverse of the pairing in WideToUtf8: 0x1F600 leaves 0xF600, which splits into
            // D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}
