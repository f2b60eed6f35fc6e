// The pieces of a PNG file written by hand, for files that no encoder would write (image data
// that inflates far past its rows): big-endian numbers and chunks with their CRC.
#pragma once
#include <cstdint>
#include <string>

#include <zlib.h>

namespace testing_support {

// `v` in its last `bytes` bytes, most significant first.
inline void bigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A chunk of `type` (four letters) holding `data`: its length, type, data and CRC.
inline void pngChunk(std::string& png, const char* type, const std::string& data) {
    bigEndian(png, data.size(), 4);
    std::string body = std::string(type, 4) + data;
    png += body;
    bigEndian(png, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())), 4);
}

}  // namespace testing_support
