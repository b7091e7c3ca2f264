// PNG and JPEG through their libraries (errors come back by longjmp to the decoder that
// set them up), BMP by hand with every offset checked against the file size. Files are
// read whole first, so no decoder touches the file system.
#include "platform/codec/image_loader.h"
#include "platform/core/owned_memory.h"

#include "pxproc/windows.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pxcodec {
namespace {

// Recognises a picture by its leading bytes and decodes it into a newly created 24-bit bitmap.
// LoadImageFile reads the file and passes the bytes to DecodeImage, which picks one of three
// decoders. Each decoder has checkSize accept the dimensions before newBitmap allocates, then
// fills the rows found through rowOf. The PNG and JPEG decoders keep their state in a job on the
// heap, whose result and haveBitmap tell the outer function what to answer and whether to free.
// The caller's descriptor is written as the last step of a successful decode.
int32_t checkSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return RES_FAILURE;
    // Each side is tested before the product, which therefore stays at or below 2^56 and cannot
    // wrap.
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels) return RES_PARAMETER_OUT_OF_RANGE;
    return RES_SUCCESS;
}

// A fresh 24-bit BGR bitmap of the size, top row first.
int32_t newBitmap(BitmapDescriptor *out, uint32_t width, uint32_t height) {
    std::memset(out, 0, sizeof(*out));
    const int32_t r = CreateBitmap(out, PX_DESCRIPTOR_SIZE, 1, static_cast<int32_t>(width), static_cast<int32_t>(height), 24,
                                   BITMAP_ORDER_BGR, nullptr, BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0);
    return r == RES_SUCCESS ? r : RES_NO_MEMORY;
}

uint8_t *rowOf(BitmapDescriptor *b, uint32_t row) {
    return b->data + static_cast<size_t>(row) * static_cast<size_t>(b->bytesPerLine);
}

// ---- PNG ------------------------------------------------------------------------------

struct PngSource {
    const uint8_t *bytes;
    size_t size;
    size_t at;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto *s = static_cast<PngSource *>(png_get_io_ptr(png));
    // The position never passes size, so the subtraction cannot wrap. png_error does not return,
    // so the copy below is skipped for a short source.
    if (n > s->size - s->at) png_error(png, "truncated");
    std::memcpy(out, s->bytes + s->at, n);
    s->at += n;
}

void pngWarning(png_structp, png_const_charp) {}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The job outlives a longjmp: locals changed after setjmp would have indeterminate values, and the
// destructor of a vector local to the jumping function could be skipped.
struct PngJob {
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    BitmapDescriptor bitmap{};
    bool haveBitmap = false;
    std::vector<png_bytep> rows;
    int32_t result = RES_FAILURE;
};

// Everything that may longjmp lives here; objects with destructors are kept in the job.
void decodePngRows(PngJob *job) {
    png_structp png = job->png;
    png_infop info = job->info;
    // Later libpng errors land here and return with whatever job->result holds at that moment, so
    // it has to say failure whenever a library call may jump.
    if (setjmp(png_jmpbuf(png))) return; // job->result says why
    png_set_read_fn(png, &job->source, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    job->result = checkSize(width, height);
    if (job->result != RES_SUCCESS) return;
    // Without this reset a later jump would report the success of checkSize as the outcome of the
    // decode.
    job->result = RES_FAILURE;
    // The row table was sized from raw header bytes before libpng parsed them; a larger height
    // here would write past its end.
    if (height > job->rows.size()) return;
    // These requests bring palette, grey, 16-bit and transparent pictures to one layout of three
    // 8-bit samples, blue first. They must come before png_read_update_info, which works out the
    // row size tested below.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // A longer row would overrun the bitmap's row, since libpng writes straight into it.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) return;
    job->result = newBitmap(&job->bitmap, width, height);
    if (job->result != RES_SUCCESS) return;
    job->haveBitmap = true;
    job->result = RES_FAILURE;
    for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = rowOf(&job->bitmap, y);
    png_read_image(png, job->rows.data());
    // Reading on to the end chunk makes a file that was cut off after its pixels fail as well; the
    // bitmap is then freed by decodePng.
    png_read_end(png, nullptr);
    job->result = RES_SUCCESS;
}

int32_t decodePng(const uint8_t *bytes, size_t size, BitmapDescriptor *out) {
    auto job = std::make_unique<PngJob>();
    job->source = PngSource{bytes, size, 0};
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!job->png) return RES_NO_MEMORY;
    job->info = png_create_info_struct(job->png);
    if (!job->info) {
        png_destroy_read_struct(&job->png, nullptr, nullptr);
        return RES_NO_MEMORY;
    }
    png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF); // our own limit is checked above
    png_set_chunk_malloc_max(job->png, 64u << 20);
    // Row pointers are sized from the header, so read it once without decoding.
    {
        png_uint_32 height = 0;
        // The height is the big-endian number at bytes 20 to 23: 8 bytes of signature, 4 of chunk
        // length, 4 of chunk type and 4 of width come before it. Other input leaves 0 here, and
        // libpng reports the error later.
        if (size >= 24 && png_sig_cmp(bytes, 0, 8) == 0) height = png_get_uint_32(bytes + 20);
        if (height > kMaxPixels) {
            png_destroy_read_struct(&job->png, &job->info, nullptr);
            return RES_PARAMETER_OUT_OF_RANGE;
        }
        // The table is allocated here and not in decodePngRows, so that a failed allocation can be
        // caught and the libpng structures released.
        try {
            job->rows.resize(height ? height : 1);
        } catch (...) {
            png_destroy_read_struct(&job->png, &job->info, nullptr);
            return RES_NO_MEMORY;
        }
    }
    decodePngRows(job.get());
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    if (job->result != RES_SUCCESS) {
        if (job->haveBitmap) FreeBitmap(&job->bitmap);
        return job->result;
    }
    *out = job->bitmap;
    return RES_SUCCESS;
}

// ---- JPEG -----------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1); }
void jpegSilent(j_common_ptr) {}

struct JpegJob {
    jpeg_decompress_struct info;
    JpegError error;
    BitmapDescriptor bitmap{};
    bool haveBitmap = false;
    int32_t result = RES_FAILURE;
};

void decodeJpegRows(JpegJob *job, const uint8_t *bytes, size_t size) {
    jpeg_decompress_struct *c = &job->info;
    // This rearms the buffer set in decodeJpeg, so errors from here on return through this
    // function and the outer one can still destroy the decompressor.
    if (setjmp(job->error.jump)) return;
    jpeg_mem_src(c, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) return;
    job->result = checkSize(c->image_width, c->image_height);
    if (job->result != RES_SUCCESS) return;
    job->result = RES_FAILURE;
    if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) return; // not supported
    // The output colour space must be chosen after the header is read, which sets a default, and
    // before decompression starts. This value makes the library write blue first, as the bitmap
    // expects.
    c->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(c);
    if (c->output_components != 3 || c->output_width != c->image_width || c->output_height != c->image_height) return;
    job->result = newBitmap(&job->bitmap, c->output_width, c->output_height);
    if (job->result != RES_SUCCESS) return;
    job->haveBitmap = true;
    job->result = RES_FAILURE;
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = rowOf(&job->bitmap, c->output_scanline);
        if (jpeg_read_scanlines(c, &row, 1) != 1) return;
    }
    // The library pads a truncated or damaged stream and only warns: refuse it.
    if (c->err->num_warnings != 0) return;
    jpeg_finish_decompress(c);
    // Finishing reads the remainder of the stream and can raise warnings of its own, hence the
    // second test.
    if (c->err->num_warnings != 0) return;
    job->result = RES_SUCCESS;
}

int32_t decodeJpeg(const uint8_t *bytes, size_t size, BitmapDescriptor *out) {
    auto job = std::make_unique<JpegJob>();
    job->info.err = jpeg_std_error(&job->error.manager);
    job->error.manager.error_exit = jpegExit;
    job->error.manager.output_message = jpegSilent;
    // The jump buffer must be ready before creation, because jpeg_create_decompress can already
    // call error_exit.
    if (setjmp(job->error.jump)) return RES_NO_MEMORY; // creation itself failed
    jpeg_create_decompress(&job->info);
    // The limit can be set only after creation, which sets up the memory manager.
    job->info.mem->max_memory_to_use = 512l << 20;
    decodeJpegRows(job.get(), bytes, size);
    jpeg_destroy_decompress(&job->info);
    if (job->result != RES_SUCCESS) {
        if (job->haveBitmap) FreeBitmap(&job->bitmap);
        return job->result;
    }
    *out = job->bitmap;
    return RES_SUCCESS;
}

// ---- BMP ------------------------------------------------------------------------------

uint32_t le16(const uint8_t *p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned first; as an int, a value of 0x80 or more would be shifted
// into the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct Channel {
    uint32_t mask, shift, bits;
};

// Finds the position and width of the lowest run of set bits: 0x07E0 gives shift 5 and bits 6. A
// zero mask returns early, since the first loop would not end on it.
Channel channelOf(uint32_t mask) {
    Channel c{mask, 0, 0};
    if (!mask) return c;
    while (!(mask & 1u)) mask >>= 1, ++c.shift;
    while (mask & 1u) mask >>= 1, ++c.bits;
    return c;
}

uint8_t expand(uint32_t value, const Channel &c) {
    // An absent channel reads 0. Going on with zero bits would leave the loop below endless and
    // divide by zero.
    if (!c.bits) return 0;
    uint32_t v = (value & c.mask) >> c.shift;
    if (c.bits >= 8) return static_cast<uint8_t>(v >> (c.bits - 8));
    // Replicate the high bits into the low ones: full range for any field width.
    uint32_t out = 0;
    // A 5-bit value of 18, binary 10010, is repeated to the ten bits 1001010010. total is 10, so
    // dropping the low two bits leaves 10010100, or 148, and 31 becomes 255.
    for (int32_t have = 0; have < 8; have += static_cast<int32_t>(c.bits)) out = (out << c.bits) | v;
    const uint32_t total = ((8 + c.bits - 1) / c.bits) * c.bits;
    return static_cast<uint8_t>(out >> (total - 8));
}

int32_t decodeBmp(const uint8_t *bytes, size_t size, BitmapDescriptor *out) {
    if (size < 14 + 12) return RES_FAILURE;
    const uint64_t dataOffset = le32(bytes + 10);
    const uint32_t headerSize = le32(bytes + 14);
    // The 64-bit constant keeps the sum from wrapping when headerSize is close to 2^32.
    if (headerSize < 12 || 14ull + headerSize > size) return RES_FAILURE;
    const uint8_t *h = bytes + 14;
    int64_t width, height;
    uint32_t bpp, compression = 0, coloursUsed = 0, paletteEntrySize = 4;
    // The 12-byte header has unsigned 16-bit dimensions, no compression field and palette entries
    // of three bytes.
    if (headerSize == 12) {
        width = le16(h + 4);
        height = le16(h + 6);
        if (le16(h + 8) != 1) return RES_FAILURE;
        bpp = le16(h + 10);
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40) return RES_FAILURE;
        width = static_cast<int32_t>(le32(h + 4));
        height = static_cast<int32_t>(le32(h + 8));
        if (le16(h + 12) != 1) return RES_FAILURE;
        bpp = le16(h + 14);
        compression = le32(h + 16);
        coloursUsed = le32(h + 32);
    }
    // A negative height marks rows stored top first. The value is held in 64 bits, so negating
    // -2^31 is well defined.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return RES_FAILURE;
    const int32_t sized = checkSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    if (sized != RES_SUCCESS) return sized;

    Channel red{}, green{}, blue{};
    if (compression == 3 && (bpp == 16 || bpp == 32)) { // bit fields
        // Headers of 52 bytes or more contain the masks at offset 40; after a 40-byte header they
        // follow directly, which is the same place in the file.
        const uint64_t at = headerSize >= 52 ? 14ull + 40 : 14ull + headerSize;
        if (at + 12 > size) return RES_FAILURE;
        red = channelOf(le32(bytes + at));
        green = channelOf(le32(bytes + at + 4));
        blue = channelOf(le32(bytes + at + 8));
    } else if (compression != 0) {
        return RES_FAILURE; // run-length and embedded formats are not read
    } else if (bpp == 16) {
        red = channelOf(0x7C00), green = channelOf(0x03E0), blue = channelOf(0x001F);
    } else if (bpp == 32) {
        red = channelOf(0xFF0000), green = channelOf(0xFF00), blue = channelOf(0xFF);
    }

    PaletteEntry palette[256];
    std::memset(palette, 0, sizeof(palette)); // indices past the stored entries read black
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        // A count of 0 stands for the full palette of the depth, such as 16 entries at 4 bits.
        uint64_t entries = coloursUsed ? coloursUsed : (1u << bpp);
        if (entries > 256) return RES_FAILURE;
        const uint64_t at = 14ull + headerSize + (compression == 3 ? 12 : 0);
        if (at + entries * paletteEntrySize > size) return RES_FAILURE;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t *e = bytes + at + i * paletteEntrySize;
            palette[i] = PaletteEntry{e[0], e[1], e[2], 0};
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        return RES_FAILURE;
    }

    // File rows are padded to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes, and
    // (120 + 31) / 32 * 4 gives 16.
    const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap. Once this passes, the row
    // reads below stay inside the file.
    if (dataOffset > size || stride * static_cast<uint64_t>(height) > size - dataOffset) return RES_FAILURE;

    BitmapDescriptor bitmap;
    // This is the last step that can fail, so no later path has to free the bitmap.
    const int32_t made = newBitmap(&bitmap, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (made != RES_SUCCESS) return made;
    const uint32_t w = static_cast<uint32_t>(width);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *src = bytes + dataOffset + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
        uint8_t *dst = rowOf(&bitmap, static_cast<uint32_t>(y));
        switch (bpp) {
        case 1:
        case 4:
        case 8: {
            const uint32_t perByte = 8 / bpp, mask = (1u << bpp) - 1;
            for (uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 9 reads byte 1 shifted by 6.
                const uint32_t shift = (perByte - 1 - x % perByte) * bpp;
                const PaletteEntry &e = palette[(src[x / perByte] >> shift) & mask];
                dst[3 * x] = e.blue, dst[3 * x + 1] = e.green, dst[3 * x + 2] = e.red;
            }
            break;
        }
        case 24: std::memcpy(dst, src, static_cast<size_t>(w) * 3); break;
        // Only 16 and 32 bits get here, the other depths having been handled or refused.
        default: {
            const uint32_t step = bpp / 8;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = step == 2 ? le16(src + 2 * x) : le32(src + 4 * x);
                dst[3 * x] = expand(v, blue), dst[3 * x + 1] = expand(v, green), dst[3 * x + 2] = expand(v, red);
            }
        }
        }
    }
    *out = bitmap;
    return RES_SUCCESS;
}

} // namespace

// Each test checks the length before it reads the bytes, so short or empty input ends in
// RES_FAILURE.
int32_t DecodeImage(const uint8_t *bytes, size_t size, BitmapDescriptor *bitmap) {
    if (!bytes || !bitmap) return RES_NULL_POINTER;
    if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0) return decodePng(bytes, size, bitmap);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes, size, bitmap);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, size, bitmap);
    return RES_FAILURE;
}

int32_t LoadImageFile(const char16_t *path, BitmapDescriptor *bitmap) {
    if (!path || !bitmap) return RES_NULL_POINTER;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return RES_FILE_OPEN_FAILED;
    uint32_t high = 0;
    const uint32_t low = GetFileSize(file, &high);
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (low == INVALID_FILE_SIZE && high == 0) {
        CloseHandle(file);
        return RES_FILE_READ_FAILED;
    }
    // The limit of 2^30 bytes also lets the size fit the 32-bit count passed to ReadFile.
    if (size > kMaxFileBytes) {
        CloseHandle(file);
        return RES_PARAMETER_OUT_OF_RANGE;
    }
    // An empty file still asks for one byte, so that a null pointer means lack of memory;
    // DecodeImage then refuses the empty content.
    std::unique_ptr<uint8_t, pxcore::AltDeleter> bytes(static_cast<uint8_t *>(AllocMemoryAlt(size ? size : 1)));
    if (!bytes) {
        CloseHandle(file);
        return RES_NO_MEMORY;
    }
    uint32_t got = 0;
    const BOOL ok = ReadFile(file, bytes.get(), static_cast<uint32_t>(size), &got, nullptr);
    CloseHandle(file);
    // A read that succeeds but returns fewer bytes counts as a failure, because the rest of the
    // buffer was not filled.
    if (!ok || got != size) return RES_FILE_READ_FAILED;
    return DecodeImage(bytes.get(), size, bitmap);
}

} // namespace pxcodec
