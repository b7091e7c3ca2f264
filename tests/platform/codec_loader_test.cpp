// The file companion's loader on PNG, JPEG and BMP files written here, and on damaged,
// truncated and oversized copies of them.
#include "pxproc.h"
#include "platform/win/wide_text.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels as (blue, green, red) triples, row-major from the top.
struct Picture {
    // The rows of bgr follow each other without padding, so pixel (x, y) starts at 3 * (y * width
    // + x).
    int width, height;
    std::vector<uint8_t> bgr;
};

// Blue follows the column, green the row, and red falls with the column, so swapped channels or
// flipped rows change the result. In the 6 x 6 picture the last row's green is 300, which wraps to
// 44.
Picture testPicture(int width, int height) {
    // Sized once and filled by index: growing it by inserts trips a false
    // stringop-overflow warning in GCC 12 at -O3.
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(3 * width * height))};
    uint8_t *out = p.bgr.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(40 * x);
            out[1] = static_cast<uint8_t>(60 * y);
            out[2] = static_cast<uint8_t>(200 - 20 * x);
        }
    return p;
}

// libpng delivers the file in pieces; each is appended to the vector registered as its io pointer.
void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// The bytes are already in the vector, so there is nothing to flush.
void pngFlush(png_structp) {}

// colourType PNG_COLOR_TYPE_RGB, _GRAY (16-bit samples) or _PALETTE (interlaced).
Bytes writePng(const Picture &p, int colourType) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so the jump target must be set before
    // the calls that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "png writer failed";
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    const int depth = colourType == PNG_COLOR_TYPE_GRAY ? 16 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), depth, colourType,
                 colourType == PNG_COLOR_TYPE_PALETTE ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // One entry per pixel makes the pixel's number its palette index. This limits the picture
        // to 256 pixels, the most a PNG palette can hold. Red and blue change places because
        // png_color starts with red.
        for (size_t i = 0; i < p.bgr.size(); i += 3) palette.push_back(png_color{p.bgr[i + 2], p.bgr[i + 1], p.bgr[i]});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_interlace_handling(png);
    std::vector<Bytes> rows(static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // RGB rows swap blue and red. Grey rows use green as the high byte, since PNG stores
            // 16-bit samples high byte first, and 0x55 as a low byte that must vanish when reduced
            // to 8 bits. Palette rows hold the pixel's number.
            const uint8_t *q = &p.bgr[static_cast<size_t>(3 * (y * p.width + x))];
            if (colourType == PNG_COLOR_TYPE_RGB) rows[static_cast<size_t>(y)].insert(rows[static_cast<size_t>(y)].end(), {q[2], q[1], q[0]});
            else if (colourType == PNG_COLOR_TYPE_GRAY) rows[static_cast<size_t>(y)].insert(rows[static_cast<size_t>(y)].end(), {q[1], 0x55});
            else rows[static_cast<size_t>(y)].push_back(static_cast<uint8_t>(y * p.width + x));
        }
    }
    std::vector<png_bytep> pointers;
    // The pointers refer into the row vectors, which must not grow from here until the image is
    // written.
    for (auto &r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(const Picture &p) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before the compressor is created, because creating it
    // can already report an error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(p.width);
    c.image_height = static_cast<JDIMENSION>(p.height);
    c.input_components = 3;
    // Lets libjpeg take the blue-first rows directly. The defaults set next depend on this colour
    // space, so it must come before them.
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1; // no chroma loss
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The interface wants a non-const row though it just reads it. next_scanline is advanced
        // by the write call, which also ends the loop.
        JSAMPROW row = const_cast<uint8_t *>(&p.bgr[static_cast<size_t>(3 * p.width) * c.next_scanline]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Buffer and size are final once compression has finished. jpeg_mem_dest allocated the buffer
    // with malloc, so it is copied and then released with free.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// BMP fields are little-endian, so the low byte goes first whatever the byte order of the machine.
void put16(Bytes &b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
void put32(Bytes &b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// bpp 24 (bottom-up), 8 (top-down, one palette entry per pixel), 32 with bit fields, 16.
Bytes writeBmp(const Picture &p, int bpp) {
    const bool topDown = bpp == 8;
    // Rows are padded to whole 32-bit units: five pixels at 24 bits are 120 bits, rounded up to
    // 128, or 16 bytes.
    const uint32_t stride = (static_cast<uint32_t>(p.width) * bpp + 31) / 32 * 4;
    const uint32_t paletteBytes = bpp == 8 ? 256 * 4 : 0, fields = bpp == 32 ? 12 : 0;
    // Pixels start after the 14-byte file header, the 40-byte info header, the three colour masks
    // if present and the palette if present.
    const uint32_t offset = 14 + 40 + fields + paletteBytes;
    Bytes b = {'B', 'M'};
    put32(b, offset + stride * static_cast<uint32_t>(p.height));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(p.width));
    // A negative height, stored in two's complement, marks a file whose first row is the top one.
    put32(b, static_cast<uint32_t>(topDown ? -p.height : p.height));
    put16(b, 1);
    put16(b, static_cast<uint32_t>(bpp));
    // Compression 3 announces the bit masks that follow the header for 32 bits; 0 means plain
    // pixels.
    put32(b, bpp == 32 ? 3 : 0);
    for (int i = 0; i < 5; ++i) put32(b, 0);
    if (bpp == 32) put32(b, 0x00FF0000), put32(b, 0x0000FF00), put32(b, 0x000000FF);
    if (bpp == 8) {
        // The palette is always written with 256 entries, as the pixel offset assumes. Entries
        // without a pixel are zero, and the picture may have no more than 256 pixels.
        for (size_t i = 0; i < 256; ++i) {
            if (3 * i < p.bgr.size()) b.insert(b.end(), {p.bgr[3 * i], p.bgr[3 * i + 1], p.bgr[3 * i + 2], 0});
            else put32(b, 0);
        }
    }
    for (int r = 0; r < p.height; ++r) {
        // A bottom-up file begins with the last picture row: with three rows, r = 0 writes y = 2.
        const int y = topDown ? r : p.height - 1 - r;
        const size_t start = b.size();
        for (int x = 0; x < p.width; ++x) {
            const uint8_t *q = &p.bgr[static_cast<size_t>(3 * (y * p.width + x))];
            // The 16-bit form keeps the top five bits of each channel, with red in bits 10 to 14,
            // green in 5 to 9 and blue in 0 to 4.
            if (bpp == 24) b.insert(b.end(), {q[0], q[1], q[2]});
            else if (bpp == 32) b.insert(b.end(), {q[0], q[1], q[2], 0});
            else if (bpp == 16) put16(b, ((q[2] >> 3) << 10) | ((q[1] >> 3) << 5) | (q[0] >> 3));
            else b.push_back(static_cast<uint8_t>(y * p.width + x));
        }
        // Fills the row up to its stride, so the next one starts where a reader expects it.
        b.resize(start + stride, 0);
    }
    return b;
}

struct Loader {
    // Must stay declared before load, whose initialiser looks the function up in this module. The
    // function pointer is good for as long as the Loader lives.
    HMODULE module = LoadLibraryW(u"PXCODEC.DLL");
    LoadBitmapProc load = reinterpret_cast<LoadBitmapProc>(GetProcAddress(module, "PX_LoadBitmap"));
    ~Loader() { FreeLibrary(module); }
};

struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp writes the name it chose over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/pxcodec_XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
    std::u16string write(const std::string &name, const Bytes &bytes) const {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is returned. Writing to the same name again replaces the
        // earlier content.
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Utf8ToWide((path / name).string());
    }
};

// Loads and, on success, hands back the pixels as (blue, green, red) from the top.
int32_t loadFile(Loader &l, const std::u16string &path, Picture *out) {
    BitmapDescriptor d{};
    d.size = PX_DESCRIPTOR_SIZE;
    const int32_t r = l.load(path.c_str(), &d, PX_DESCRIPTOR_SIZE, 24, 1, nullptr, nullptr);
    // On a refusal the caller's picture stays untouched and the descriptor is not freed.
    if (r != RES_SUCCESS) return r;
    EXPECT_EQ(d.bitsPerPixel, 24);
    EXPECT_EQ(d.colorOrder, BITMAP_ORDER_BGR);
    EXPECT_EQ(d.orientation, BITMAP_ORIENTATION_TOP_LEFT);
    if (out) {
        *out = Picture{d.width, d.height, {}};
        // Copies 3 * width bytes of each row and skips the padding up to bytesPerLine, so the
        // result compares directly with a Picture.
        for (int y = 0; y < d.height; ++y)
            out->bgr.insert(out->bgr.end(), d.data + static_cast<size_t>(y) * d.bytesPerLine,
                            d.data + static_cast<size_t>(y) * d.bytesPerLine + 3 * d.width);
    }
    FreeBitmap(&d);
    return r;
}

struct Sample {
    const char *name;
    Bytes bytes;
    Picture expected;
    // Largest difference allowed per byte: 0 for the lossless formats, 4 for JPEG.
    int tolerance;
};

std::vector<Sample> samples() {
    const Picture p = testPicture(5, 3);
    Picture grey = p;
    // The grey PNG was written from the green channel, so green is expected in all three.
    for (size_t i = 0; i < grey.bgr.size(); i += 3) grey.bgr[i] = grey.bgr[i + 2] = grey.bgr[i + 1];
    Picture fiveBits = p;
    // Five bits widen to eight by repeating their top three bits below: 200 keeps 200 and gains
    // 200 >> 5 = 6, giving 206.
    for (auto &v : fiveBits.bgr) v = static_cast<uint8_t>((v & 0xF8) | (v >> 5));
    const Picture big = testPicture(6, 6);
    return {
        {"rgb.png", writePng(p, PNG_COLOR_TYPE_RGB), p, 0},
        {"grey16.png", writePng(p, PNG_COLOR_TYPE_GRAY), grey, 0},
        {"palette.png", writePng(p, PNG_COLOR_TYPE_PALETTE), p, 0},
        {"picture.jpg", writeJpeg(big), big, 4},
        {"bottom_up.bmp", writeBmp(p, 24), p, 0},
        {"palette.bmp", writeBmp(p, 8), p, 0},
        {"fields.bmp", writeBmp(p, 32), p, 0},
        {"five.bmp", writeBmp(p, 16), fiveBits, 0},
    };
}

TEST(CodecLoader, DecodesEveryFormatTopRowFirst) {
    Loader l;
    // Stops here if the function was not found, before the null pointer could be called.
    ASSERT_NE(l.load, nullptr);
    Folder f;
    for (const Sample &s : samples()) {
        Picture got;
        ASSERT_EQ(loadFile(l, f.write(s.name, s.bytes), &got), RES_SUCCESS) << s.name;
        EXPECT_EQ(got.width, s.expected.width) << s.name;
        EXPECT_EQ(got.height, s.expected.height) << s.name;
        // The sizes must agree before the loop indexes both pictures.
        ASSERT_EQ(got.bgr.size(), s.expected.bgr.size()) << s.name;
        for (size_t i = 0; i < got.bgr.size(); ++i)
            ASSERT_LE(std::abs(got.bgr[i] - s.expected.bgr[i]), s.tolerance) << s.name << " byte " << i;
    }
}

TEST(CodecLoader, TruncatedCopiesAreRefused) {
    Loader l;
    Folder f;
    for (const Sample &s : samples()) {
        // Tries every length from the empty file to one byte short. The formats here must
        // therefore notice even a missing last byte.
        for (size_t n = 0; n < s.bytes.size(); ++n) {
            const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n));
            const int32_t r = loadFile(l, f.write("cut", cut), nullptr);
            ASSERT_NE(r, RES_SUCCESS) << s.name << " cut at " << n;
            // A damaged file has to end in an ordinary error, never in the code for a stopped
            // load.
            ASSERT_NE(r, RES_LOADER_STOP);
        }
    }
}

TEST(CodecLoader, DamagedCopiesNeverMisread) {
    Loader l;
    Folder f;
    for (const Sample &s : samples()) {
        // Every byte in turn set to extreme values: decoded or refused, never read past
        // the data (the sanitizer build checks the latter).
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            // One of these can equal the original byte; the copy is then intact and simply loads.
            for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(s.bytes[i] ^ 0x80)}) {
                // Starts again from the intact file, so damage does not add up.
                Bytes bad = s.bytes;
                bad[i] = v;
                Picture got;
                const int32_t r = loadFile(l, f.write("bad", bad), &got);
                // Damage may alter the colours or the size and still leave a readable file, so the
                // pixel count is compared with the reported size and not with the original
                // picture.
                if (r == RES_SUCCESS) ASSERT_EQ(got.bgr.size(), static_cast<size_t>(3 * got.width * got.height));
                else ASSERT_NE(r, RES_LOADER_STOP);
            }
        }
    }
}

// Re-computes the IHDR checksum after the size was changed.
void fixIhdrCrc(Bytes &png) {
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes, which begin after the
    // 8-byte signature and the 4-byte length. It is stored high byte first at offset 29.
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

TEST(CodecLoader, OversizedAndMalformedHeaders) {
    Loader l;
    Folder f;
    const Picture p = testPicture(5, 3);
    Bytes png = writePng(p, PNG_COLOR_TYPE_RGB);
    // Width and height are big-endian at offsets 16 and 20, so 5 x 3 turns into 65541 x 65539.
    for (int i : {16, 20}) png[static_cast<size_t>(i)] = 0, png[static_cast<size_t>(i) + 1] = 0x01; // 65536+ each way
    // Without a matching checksum the file could be refused as damaged before its size is looked
    // at.
    fixIhdrCrc(png);
    Bytes wide = writeBmp(p, 24), tall = wide, offset = wide, depth = wide, rle = wide;
    // The width is little-endian at offset 18, so offset 21 holds its highest byte.
    wide[18 + 3] = 0x7F;            // width near 2^31
    tall[22] = 0, tall[23] = 0x40;  // 5 x 16384 rows: data missing
    // Moves the start of the pixels to 65535 or beyond, far past the end of this small file.
    offset[10] = 0xFF, offset[11] = 0xFF;
    depth[28] = 7;
    // Compression 1 stands for run-length data, which the format defines for 8-bit pixels while
    // this file has 24.
    rle[30] = 1;
    const struct {
        const char *name;
        Bytes bytes;
        int32_t result;
    } cases[] = {
        {"huge.png", png, RES_PARAMETER_OUT_OF_RANGE},
        {"wide.bmp", wide, RES_PARAMETER_OUT_OF_RANGE},
        {"tall.bmp", tall, RES_FAILURE},
        {"offset.bmp", offset, RES_FAILURE},
        {"depth.bmp", depth, RES_FAILURE},
        {"rle.bmp", rle, RES_FAILURE},
        {"text.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, RES_FAILURE},
        {"empty", Bytes{}, RES_FAILURE},
    };
    // Sizes beyond the limit have a result of their own, apart from content that cannot be read.
    for (const auto &c : cases) EXPECT_EQ(loadFile(l, f.write(c.name, c.bytes), nullptr), c.result) << c.name;
    EXPECT_EQ(loadFile(l, Utf8ToWide((f.path / "missing.png").string()), nullptr), RES_FILE_OPEN_FAILED);
}

TEST(CodecLoader, ArgumentChecks) {
    Loader l;
    Folder f;
    // A valid file, so that a refusal comes from the argument being tested.
    const std::u16string path = f.write("ok.bmp", writeBmp(testPicture(2, 2), 24));
    BitmapDescriptor d{};
    EXPECT_EQ(l.load(nullptr, &d, PX_DESCRIPTOR_SIZE, 24, 1, nullptr, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(l.load(path.c_str(), nullptr, PX_DESCRIPTOR_SIZE, 24, 1, nullptr, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(l.load(path.c_str(), &d, PX_DESCRIPTOR_SIZE - 1, 24, 1, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    // The size must match exactly; a larger structure is refused just like a smaller one.
    EXPECT_EQ(l.load(path.c_str(), &d, PX_DESCRIPTOR_SIZE + 1, 24, 1, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(l.load(path.c_str(), &d, PX_DESCRIPTOR_SIZE, 8, 1, nullptr, nullptr), RES_INVALID_PARAMETER);
    // Windows-style separators reach the file.
    std::u16string backslashed = path;
    for (auto &c : backslashed)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(loadFile(l, backslashed, nullptr), RES_SUCCESS);
}

} // namespace
