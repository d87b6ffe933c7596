/*
 * Builds a whole PNG in memory, then writes it to disk in one call. The pixel rows, each behind a
 * filter byte, are wrapped in a zlib stream of uncompressed blocks, which becomes the single IDAT
 * chunk between IHDR and IEND. Each chunk carries a CRC-32, and the zlib stream ends with an
 * Adler-32 of the rows.
 */
#include "chip/png_stored.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board {

namespace {

uint32_t crc32_of(const uint8_t* data, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    // The table is filled on the first call; entry 1 is the flag because entry 0 is zero even once
    // filled.
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is out.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32_of(out.data() + start, out.size() - start));
}

// The zlib stream of `raw` in stored blocks of at most 65535 bytes.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // 70000 bytes give a block of 65535 and a final one of 4465. With the test at the end, even
    // empty input gets its final block.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length is followed by its complement, low byte first: 4465 is 0x1171, stored as 71
        // 11 8E EE.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        // Adler-32: reducing at each byte keeps both sums below 65521, so each fits its 16-bit
        // half.
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

}  // namespace

bool png_stored_write(const std::string& path, const std::vector<uint8_t>& pixels, unsigned width, unsigned height,
                      unsigned channels, std::string& error) {
    const size_t row = size_t{width} * channels;
    // The size check also keeps the row copies below inside pixels.
    if (width == 0 || height == 0 || (channels != 1 && channels != 3) || pixels.size() != row * height) {
        error = "cannot write " + path + ": no picture";
        return false;
    }
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * height);
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), pixels.begin() + static_cast<long>(y * row), pixels.begin() + static_cast<long>((y + 1) * row));
    }
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.push_back(8);                       // bit depth
    header.push_back(channels == 1 ? 0 : 2);   // grey or RGB
    header.push_back(0);                       // deflate
    header.push_back(0);                       // adaptive filtering
    header.push_back(0);                       // not interlaced
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", zlib_stored(raw));
    chunk(file, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Saved now because fclose, which runs even after a short write, may overwrite errno.
    const int err = errno;
    if (std::fclose(f) != 0 || !written) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : err);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace board
