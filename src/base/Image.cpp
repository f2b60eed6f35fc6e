#include "base/Image.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/File.h"

namespace base {

Bitmap Bitmap::rgba(int width, int height) {
    Bitmap b;
    b.width = std::max(0, width);
    b.height = std::max(0, height);
    b.bytesPerRow = 4 * b.width;
    // Multiplied as size_t, since the byte count of a large image can exceed an int. Negative
    // sides have become 0 and give an empty buffer.
    b.data.assign(static_cast<std::size_t>(b.bytesPerRow) * b.height, 0);
    return b;
}

Bitmap Bitmap::unsetRGBA(int width, int height) {
    Bitmap b;
    b.width = std::max(0, width);
    b.height = std::max(0, height);
    b.bytesPerRow = 4 * b.width;
    b.data.resize(static_cast<std::size_t>(b.bytesPerRow) * b.height);
    return b;
}

std::optional<Bitmap> Bitmap::cropped(int x, int y, int w, int h) const {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return std::nullopt;
    int bpp = bitsPerPixel / 8;
    Bitmap out;  // the layout of this one, without copying its pixels first
    out.bitsPerPixel = bitsPerPixel;
    out.alphaInfo = alphaInfo;
    out.littleEndian32 = littleEndian32;
    out.width = w;
    out.height = h;
    out.bytesPerRow = w * bpp;
    out.data.resize(static_cast<std::size_t>(out.bytesPerRow) * h);  // every row copied below
    for (int r = 0; r < h; ++r)
        std::memcpy(out.row(r), row(y + r) + static_cast<std::size_t>(x) * bpp, out.bytesPerRow);
    return out;
}

namespace {

// The channels of one pixel as stored, in R, G, B, A order; alpha 255 for layouts without it.
void storedRGBA(const Bitmap& b, const std::uint8_t* p, std::uint8_t out[4]) {
    bool first = b.alphaInfo == AlphaInfo::premultipliedFirst || b.alphaInfo == AlphaInfo::first ||
                 b.alphaInfo == AlphaInfo::noneSkipFirst;
    std::uint8_t r, g, bl, a;
    if (b.littleEndian32) {
        // Word ARGB stored little-endian: B G R A; word RGBA stored little-endian: A B G R.
        if (first) { bl = p[0]; g = p[1]; r = p[2]; a = p[3]; }
        else { a = p[0]; bl = p[1]; g = p[2]; r = p[3]; }
    } else if (first) {
        a = p[0]; r = p[1]; g = p[2]; bl = p[3];
    } else {
        r = p[0]; g = p[1]; bl = p[2]; a = p[3];
    }
    // Without alpha the fourth byte means nothing, so it is replaced by full opacity and callers
    // need no case for it.
    bool noAlpha = b.alphaInfo == AlphaInfo::none || b.alphaInfo == AlphaInfo::noneSkipFirst ||
                   b.alphaInfo == AlphaInfo::noneSkipLast;
    out[0] = r; out[1] = g; out[2] = bl; out[3] = noAlpha ? 255 : a;
}

bool isStraight(const Bitmap& b) { return b.alphaInfo == AlphaInfo::first || b.alphaInfo == AlphaInfo::last; }
bool isPremultiplied(const Bitmap& b) {
    return b.alphaInfo == AlphaInfo::premultipliedFirst || b.alphaInfo == AlphaInfo::premultipliedLast;
}

}  // namespace

void premultipliedRGBA(const Bitmap& b, const std::uint8_t* p, std::uint8_t out[4]) {
    storedRGBA(b, p, out);
    // Scaling channels that are already premultiplied would darken them. The division truncates:
    // 200 at alpha 128 gives 200 * 128 / 255 = 100.
    if (isStraight(b))
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] * out[3] / 255);
}

namespace {

template <class T>
bool sameShared(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    // Also covers two nulls; one null against an object is unequal and is not dereferenced.
    if (a == b) return true;
    return a && b && *a == *b;
}

}  // namespace

// Pixels are compared last, only when all else agrees. A bitmap compares together with its layout,
// so the same colours in another byte order are unequal.
bool Image::operator==(const Image& o) const {
    if (kind != o.kind || size != o.size || isTemplate != o.isTemplate || symbol != o.symbol ||
        bundleIdentifier != o.bundleIdentifier || accessibilityDescription != o.accessibilityDescription)
        return false;
    // Drawings are made once in code and shared: the same drawing is the same object.
    return drawing == o.drawing && sameShared(bitmap, o.bitmap);
}

Image Image::fromBitmap(Bitmap b, Size pointSize) {
    Image img;
    img.kind = ImageKind::bitmap;
    img.size = pointSize;
    // Copies of the image share these pixels, which is why they are constant.
    img.bitmap = std::make_shared<const Bitmap>(std::move(b));
    return img;
}

namespace {

// Reads one pixel of any 32-bit layout as straight-alpha RGBA.
void straightRGBA(const Bitmap& b, const std::uint8_t* p, std::uint8_t out[4]) {
    storedRGBA(b, p, out);
    std::uint8_t a = out[3];
    // Alpha 0 would divide by zero and 255 changes nothing. 100 at alpha 128 becomes 100 * 255 /
    // 128 = 199. The cap is for a channel above its alpha: 200 at 128 would give 398, too large
    // for a byte.
    if (isPremultiplied(b) && a > 0 && a < 255)
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255, out[c] * 255 / a));
}

struct MemReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes or an error; png_error does not return, so a short buffer
    // never reaches the copy.
    if (r->pos + n > r->bytes->size()) png_error(png, "truncated");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
}

void writeBytes(png_structp png, png_bytep in, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + n);
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerPixel != 32) return std::nullopt;
    // The fields are public and can disagree, so a buffer shorter than its described rows is
    // refused before it is read.
    if (bitmap.data.size() < static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bitmap.width) * 4);
    // setjmp first returns 0; a later libpng error comes back here with a nonzero value. The
    // vectors are created before it, so a jump does not skip their destructors.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.row(y);
        for (int x = 0; x < bitmap.width; ++x) straightRGBA(bitmap, src + 4 * x, &line[4 * x]);
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a decode builds, on the heap: libpng leaves by longjmp on every error, which skips
// destructors, so nothing that owns memory may live in the decoding function's frame.
struct Decoding {
    MemReader reader;
    Bitmap bitmap;
    std::vector<png_bytep> rows;
};

// Replaces the default handler, which prints the message. An error handler must not return to
// libpng; the 1 selects the failure branch at setjmp.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// Largest ancillary chunk (text, colour profile) that a decode keeps in memory.
constexpr png_alloc_size_t kMaxChunkBytes = 256 * 1024;

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The bytes the image data of a PNG inflates to when it is what its header says: each row of
// each pass (seven when interlaced) with its filter byte. Nothing for a header it cannot read.
std::optional<std::uint64_t> imageDataBytes(const std::uint8_t* ihdr) {
    std::uint64_t w = bigEndian32(ihdr), h = bigEndian32(ihdr + 4);
    int depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
    int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (channels == 0 || depth == 0 || depth > 16) return std::nullopt;
    auto rows = [&](std::uint64_t pw, std::uint64_t ph) {
        if (pw == 0 || ph == 0) return std::uint64_t{0};
        return ph * (1 + (pw * channels * depth + 7) / 8);
    };
    if (interlace == 0) return rows(w, h);
    struct Pass { std::uint64_t x, y, dx, dy; };
    constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : passes)
        total += rows(w > p.x ? (w - p.x + p.dx - 1) / p.dx : 0, h > p.y ? (h - p.y + p.dy - 1) / p.dy : 0);
    return total;
}

// Whether the image data (the IDAT chunks, one zlib stream) of a PNG whose header is within the
// limits inflates to no more than the image needs. libpng inflates whatever follows the last
// row to its end; here the inflation stops as soon as the stream outgrows the image, so that a
// small file cannot stand for gigabytes of work.
bool imageDataWithinItsSize(const std::vector<std::uint8_t>& bytes, PNGLimits limits) {
    constexpr std::size_t kSignature = 8, kChunkOverhead = 12;
    if (bytes.size() < kSignature + kChunkOverhead + 13) return false;
    const std::uint8_t* ihdr = bytes.data() + kSignature + 8;
    if (bigEndian32(bytes.data() + kSignature) != 13 || std::memcmp(bytes.data() + kSignature + 4, "IHDR", 4) != 0)
        return false;
    std::uint64_t w = bigEndian32(ihdr), h = bigEndian32(ihdr + 4);
    if (w == 0 || h == 0 || w > limits.maxSide || h > limits.maxSide || w * h * 4 > limits.maxPixelBytes) return false;
    auto needed = imageDataBytes(ihdr);
    if (!needed) return false;

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    std::vector<std::uint8_t> scratch(64 * 1024);
    std::uint64_t inflated = 0;
    bool ended = false, broken = false;
    for (std::size_t at = kSignature; !ended && !broken && at + kChunkOverhead <= bytes.size();) {
        std::uint64_t length = bigEndian32(bytes.data() + at);
        if (length > bytes.size() - at - kChunkOverhead) break;  // cut short: libpng says so
        const std::uint8_t* data = bytes.data() + at + 8;
        bool idat = std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0;
        at += kChunkOverhead + length;
        if (!idat) continue;
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(length);
        while (z.avail_in > 0 && !ended && !broken) {
            z.next_out = scratch.data();
            z.avail_out = static_cast<uInt>(scratch.size());
            int result = inflate(&z, Z_NO_FLUSH);
            inflated += scratch.size() - z.avail_out;
            if (result == Z_STREAM_END) ended = true;
            else if (result != Z_OK) broken = true;  // libpng refuses it in its turn
            if (inflated > *needed) broken = true;
        }
    }
    inflateEnd(&z);
    return inflated <= *needed;
}

}  // namespace

std::optional<Bitmap> decodePNG(const std::vector<std::uint8_t>& bytes, PNGLimits limits) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    if (!imageDataWithinItsSize(bytes, limits)) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    auto state = std::make_unique<Decoding>();
    state->reader.bytes = &bytes;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_user_limits(png, limits.maxSide, limits.maxSide);
    png_set_read_fn(png, &state->reader, readBytes);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checked against the header alone, before the pixels are allocated or inflated.
    if (w == 0 || h == 0 || w > limits.maxSide || h > limits.maxSide ||
        std::uint64_t{w} * h * 4 > limits.maxPixelBytes)
        png_error(png, "size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{w} * 4) png_error(png, "layout");
    Bitmap& b = state->bitmap;
    b = Bitmap::rgba(static_cast<int>(w), static_cast<int>(h));
    state->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) state->rows[y] = b.row(static_cast<int>(y));
    png_read_image(png, state->rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (std::size_t i = 0; i + 3 < b.data.size(); i += 4) {
        unsigned a = b.data[i + 3];
        for (int c = 0; c < 3; ++c) b.data[i + c] = static_cast<std::uint8_t>(b.data[i + c] * a / 255);
    }
    return std::move(b);
}

Expected<void> savePNG(const std::string& path, const Bitmap& bitmap) {
    auto bytes = encodePNG(bitmap);
    if (!bytes) return Expected<void>::failure("the image could not be encoded as PNG");
    // A new file that replaces the old one only once it is whole: a write that fails (a full
    // disk) leaves the previous file as it was, and a link at the path is replaced, not followed.
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Expected<Bitmap> readPNG(const std::string& path, PNGLimits limits) {
    // Bounds memory before the header is seen: a maxPixelBytes of 1 MiB allows a file of 2 MiB
    // plus 64 KiB.
    auto file = readRegularFile(path, limits.maxFileBytes());
    if (!file) return Expected<Bitmap>::failure(file.error());
    std::vector<std::uint8_t> bytes(file->begin(), file->end());
    auto bitmap = decodePNG(bytes, limits);
    if (!bitmap) return Expected<Bitmap>::failure("not a PNG image within the size allowed");
    return std::move(*bitmap);
}

}  // namespace base
