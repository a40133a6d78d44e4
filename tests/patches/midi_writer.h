// A minimal Standard MIDI File writer for tests: one or more tracks of raw
// channel and meta events, 96 ticks per quarter note at the default tempo
// (120 beats per minute, so 192 ticks a second).
#pragma once

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace midi_writer {

using Bytes = std::vector<std::uint8_t>;

class Track {
public:
    // Appends an event after `delta` ticks; `event` is the status byte and
    // its data, or only the data when relying on running status.
    Track& at(std::uint32_t delta, std::initializer_list<std::uint8_t> event) {
        varlen(delta);
        data_.insert(data_.end(), event);
        return *this;
    }
    Track& program(std::uint32_t delta, int channel, int prog) {
        return at(delta, {std::uint8_t(0xc0 | channel), std::uint8_t(prog)});
    }
    Track& note(std::uint32_t delta, int channel, int key, std::uint32_t length, int velocity = 100) {
        at(delta, {std::uint8_t(0x90 | channel), std::uint8_t(key), std::uint8_t(velocity)});
        return at(length, {std::uint8_t(0x80 | channel), std::uint8_t(key), 0});
    }
    Bytes chunk() const {
        Bytes out{'M', 'T', 'r', 'k'};
        Bytes body = data_;
        body.insert(body.end(), {0x00, 0xff, 0x2f, 0x00});  // end of track
        be32(out, std::uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    static void be32(Bytes& out, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    }

private:
    void varlen(std::uint32_t v) {
        std::uint8_t buf[5];
        int n = 0;
        buf[n++] = v & 0x7f;
        while (v >>= 7) buf[n++] = std::uint8_t(0x80 | (v & 0x7f));
        while (n) data_.push_back(buf[--n]);
    }
    Bytes data_;
};

inline Bytes file(const std::vector<Track>& tracks, int format = 1) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, std::uint8_t(format),
              0, std::uint8_t(tracks.size()), 0, 96};
    for (const Track& t : tracks) {
        const Bytes c = t.chunk();
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace midi_writer
