// What the hostile files within the caps cost: an icon-cache PNG whose image data inflates to
// 8 GB, and preferences files standing for a million values.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/Image.h"
#include "overflow/ItemCapturer.h"
#include "base/Defaults.h"
#include "PngChunks.h"

namespace {

using testing_support::bigEndian;
using testing_support::pngChunk;

// A 16 × 16 RGBA PNG whose one zlib stream holds its rows and then `extra` zero bytes.
std::string pngInflatingTo(std::uint64_t extra) {
    const int side = 16;
    std::string ihdr;
    bigEndian(ihdr, side, 4);
    bigEndian(ihdr, side, 4);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    z_stream z{};
    deflateInit(&z, 9);
    std::string compressed;
    std::vector<unsigned char> out(1 << 20);
    std::string zeros(1 << 20, '\0');
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    feed(std::string(side * (1 + 4 * side), '\0'), Z_NO_FLUSH);
    for (std::uint64_t left = extra; left > 0; left -= std::min<std::uint64_t>(left, zeros.size()))
        feed(zeros.substr(0, std::min<std::uint64_t>(left, zeros.size())), Z_NO_FLUSH);
    feed("", Z_FINISH);
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    pngChunk(png, "IHDR", ihdr);
    for (std::size_t at = 0; at < compressed.size(); at += 1 << 20) pngChunk(png, "IDAT", compressed.substr(at, 1 << 20));
    pngChunk(png, "IEND", "");
    return png;
}

// {"k": [true × count]}, every element a reference to one `true`.
std::string sharedTrueReferences(std::uint32_t count) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.push_back(out.size());
    out += '\xD1';
    bigEndian(out, 1, 4);
    bigEndian(out, 2, 4);
    offsets.push_back(out.size());
    out += "\x51k";
    offsets.push_back(out.size());
    out += "\xAF\x12";
    bigEndian(out, count, 4);
    for (std::uint32_t i = 0; i < count; ++i) bigEndian(out, 3, 4);
    offsets.push_back(out.size());
    out += '\x09';
    std::uint64_t table = out.size();
    for (auto o : offsets) bigEndian(out, o, 8);
    out += std::string(6, '\0');
    out += "\x08\x04";
    bigEndian(out, offsets.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

template <class F>
double millisecondsOf(F&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kestrune-bench-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };

    std::string png = write("inflates.png", pngInflatingTo(std::uint64_t{8} << 30));
    bool accepted = false;
    double pngMs = millisecondsOf([&] { accepted = base::readPNG(png, kestrune::ItemCapturer::kCacheImageLimits).ok(); });
    std::printf("figure icon_png_inflating_8gb_ms %.1f ms\n", pngMs);
    std::printf("figure icon_png_inflating_8gb_accepted %d bool\n", accepted ? 1 : 0);

    std::string refs = write("refs.plist", sharedTrueReferences(1'000'000));
    double refsMs = millisecondsOf([&] { accepted = base::readPlistFile(refs).ok(); });
    std::printf("figure preferences_1m_references_ms %.1f ms\n", refsMs);
    std::printf("figure preferences_1m_references_accepted %d bool\n", accepted ? 1 : 0);

    std::string near = write("near.plist", sharedTrueReferences(99'990));
    double nearMs = millisecondsOf([&] { accepted = base::readPlistFile(near).ok(); });
    std::printf("figure preferences_99990_references_ms %.1f ms\n", nearMs);
    fs::remove_all(dir);
    return 0;
}
