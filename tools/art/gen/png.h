// A small PNG writer for the contact sheet and the icons: 8-bit RGB or RGBA, deflate with fixed Huffman codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace art {

// Writes w x h pixels (rgb holds 3 bytes per pixel, or 4 with alpha when channels is 4, rows top
// to bottom) as a PNG file. Returns false when the file cannot be written.
bool write_png(const std::string &path, int w, int h, const std::vector<std::uint8_t> &rgb, int channels = 3);

// The zlib stream of data (exposed for the tests): fixed-Huffman deflate with LZ77 matches.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t> &data);

}  // namespace art
