// A small PNG writer: scanline filters chosen per row, then deflate with LZ77 matches and the
// fixed Huffman codes of the format (no dynamic tables), zlib framing, CRC-32 per chunk.
#include "png.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace art {
namespace {

// Bits are packed least significant first, as deflate wants.
class BitWriter {
public:
    // fill_ is the next free bit in the last byte; at 0 a fresh zero byte is added, so unused high
    // bits stay 0.
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (fill_ == 0) out_.push_back(0);
            if (value & (1u << i)) out_.back() |= std::uint8_t(1u << fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    // Huffman codes are sent most significant bit first.
    void put_code(std::uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) put((code >> i) & 1u, 1);
    }
    // Includes a partly filled last byte. Handed out by reference so the compressor can move the
    // buffer away when done.
    std::vector<std::uint8_t> &bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
    int fill_ = 0;
};

// Covers the whole fixed alphabet: 0 to 255 are plain bytes, 256 ends the block, and higher values
// are match lengths. Byte 65 is sent as 0x30 + 65 = 0x71 in 8 bits.
void put_literal(BitWriter &bw, int v) {
    if (v < 144) bw.put_code(0x30 + v, 8);
    else if (v < 256) bw.put_code(0x190 + (v - 144), 9);
    else if (v < 280) bw.put_code(v - 256, 7);
    else bw.put_code(0xC0 + (v - 280), 8);
}

// Read side by side with kLenExtra: entry li is the shortest length of symbol 257 + li, and the
// extra bits count up from there.
constexpr std::array<int, 29> kLenBase = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances, paired with kDistExtra; here the index itself is the code.
constexpr std::array<int, 30> kDistBase = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                           6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs len from 3 to 258 and dist from 1 to 32768, or the searches leave the tables. Length 20
// finds base 19, so symbol 269 and a 1 in two extra bits; distance 100 finds base 97, so code 13
// and a 3 in five extra bits.
void put_match(BitWriter &bw, int len, int dist) {
    int li = 28;
    while (kLenBase[li] > len) --li;
    put_literal(bw, 257 + li);
    bw.put(std::uint32_t(len - kLenBase[li]), kLenExtra[li]);
    int di = 29;
    while (kDistBase[di] > dist) --di;
    bw.put_code(std::uint32_t(di), 5);
    bw.put(std::uint32_t(dist - kDistBase[di]), kDistExtra[di]);
}

std::uint32_t crc32(const std::uint8_t *p, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverted on entry and again on return, so a previous result can be passed in as crc to
    // continue over more data.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_be32(std::vector<std::uint8_t> &v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

void put_chunk(std::vector<std::uint8_t> &file, const char *type, const std::vector<std::uint8_t> &data) {
    put_be32(file, std::uint32_t(data.size()));
    // Taken after the length field, because the checksum covers only the type and the data.
    std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    put_be32(file, crc32(file.data() + start, file.size() - start));
}

// Picks whichever of left, above and upper left is nearest to a + b - c; ties go to a, then b, an
// order that decoders share. For 10, 20 and 12 the estimate is 18, so 20 is returned.
int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

// Greedy matching: at each position it takes the longest earlier repeat found, or sends one byte
// as it is. Positions are held as int, so the input must be small enough for that.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t> &data) {
    constexpr int kWindow = 32768, kHashSize = 1 << 15, kMaxChain = 48, kMaxLen = 258;
    BitWriter bw;
    bw.put(0x78, 8);
    bw.put(0x01, 8);
    bw.put(1, 1);  // final block
    bw.put(1, 2);  // fixed Huffman codes
    const int n = int(data.size());
    // head holds the latest position for each hash and prev links it to the one before, with -1
    // ending the chain.
    std::vector<int> head(kHashSize, -1), prev(std::size_t(n > 0 ? n : 1), -1);
    auto hash = [&](int i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1);
    };
    auto insert = [&](int i) {
        // The hash reads three bytes, so the last two positions cannot be entered.
        if (i + 2 >= n) return;
        int h = hash(i);
        prev[i] = head[h];
        head[h] = i;
    };
    int i = 0;
    while (i < n) {
        int best_len = 0, best_dist = 0;
        if (i + 2 < n) {
            int cand = head[hash(i)];
            // Candidates come nearest first. The window is a limit of the format; the chain limit
            // only trades compression for speed.
            for (int chain = 0; cand >= 0 && i - cand <= kWindow && chain < kMaxChain; ++chain) {
                // Different bytes can share a hash, so the comparison starts from the first byte.
                // It may run past i into the match itself: seven equal bytes become one literal
                // and a match of length 6 at distance 1.
                int len = 0, limit = std::min(kMaxLen, n - i);
                while (len < limit && data[cand + len] == data[i + len]) ++len;
                // A tie keeps the earlier candidate, whose smaller distance never needs more extra
                // bits.
                if (len > best_len) {
                    best_len = len;
                    best_dist = i - cand;
                    if (len == limit) break;
                }
                cand = prev[cand];
            }
        }
        if (best_len >= 3) {
            put_match(bw, best_len, best_dist);
            // Every covered position is entered, so later matches can begin inside this one.
            for (int k = 0; k < best_len; ++k) insert(i + k);
            i += best_len;
        } else {
            put_literal(bw, data[i]);
            insert(i);
            ++i;
        }
    }
    put_literal(bw, 256);
    // Adler-32 of the uncompressed bytes, which closes the zlib stream, high byte first and on a
    // byte boundary.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::vector<std::uint8_t> out = std::move(bw.bytes());
    put_be32(out, (b << 16) | a);
    return out;
}

// Expects h rows of w * channels bytes without padding. Each row gets a filter number in front,
// and the whole is compressed as one block of data.
bool write_png(const std::string &path, int w, int h, const std::vector<std::uint8_t> &rgb, int channels) {
    const std::size_t bpp = std::size_t(channels), stride = std::size_t(w) * bpp;
    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * std::size_t(h));
    // Stands in for the row above the first one, which the format treats as all zero.
    std::vector<std::uint8_t> zero(stride, 0), line(stride);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *cur = &rgb[stride * std::size_t(y)];
        const std::uint8_t *up = y > 0 ? cur - stride : zero.data();
        // Choose the filter with the smallest sum of absolute residuals.
        int best_filter = 0;
        long best_cost = -1;
        for (int f = 0; f < 5; ++f) {
            long cost = 0;
            for (std::size_t x = 0; x < stride; ++x) {
                int left = x >= bpp ? cur[x - bpp] : 0, above = up[x], ul = x >= bpp ? up[x - bpp] : 0;
                int pred = f == 0 ? 0 : f == 1 ? left : f == 2 ? above : f == 3 ? (left + above) / 2
                                                                                : paeth(left, above, ul);
                // Wraps modulo 256, which the decoder undoes by adding the same prediction back.
                line[x] = std::uint8_t(cur[x] - pred);
                // Residuals count as signed, so 255 costs 1, being -1.
                cost += line[x] < 128 ? line[x] : 256 - line[x];
            }
            // On a tie the lower filter number stays.
            if (best_cost < 0 || cost < best_cost) {
                best_cost = cost;
                best_filter = f;
            }
        }
        raw.push_back(std::uint8_t(best_filter));
        // line now holds the last filter tried, not the best, so the chosen one is worked out
        // again.
        for (std::size_t x = 0; x < stride; ++x) {
            int left = x >= bpp ? cur[x - bpp] : 0, above = up[x], ul = x >= bpp ? up[x - bpp] : 0;
            int f = best_filter;
            int pred = f == 0 ? 0 : f == 1 ? left : f == 2 ? above : f == 3 ? (left + above) / 2
                                                                            : paeth(left, above, ul);
            raw.push_back(std::uint8_t(cur[x] - pred));
        }
    }
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, std::uint32_t(w));
    put_be32(ihdr, std::uint32_t(h));
    // 8 bits, RGB (2) or RGB with alpha (6), deflate, no interlace
    ihdr.insert(ihdr.end(), {8, std::uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(file, "IHDR", ihdr);
    put_chunk(file, "IDAT", zlib_compress(raw));
    put_chunk(file, "IEND", {});
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed first, even after a short write, and a failed close also counts as
    // failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace art
