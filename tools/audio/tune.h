// Tunes: the note lists read from a .tune file, and the Standard MIDI File
// made from them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace audio {

constexpr int ticks_per_quarter = 480;
constexpr int drum_channel = 10;  // channels are numbered 1 to 16

struct Note {
    long tick = 0;    // start
    long length = 0;  // sounding length in ticks, above 0
    int key = 60;
    int velocity = 96;
};

struct Track {
    std::string name;
    int channel = 0;   // 1..16
    int program = -1;  // 0..127 as sent in the program change; -1 = none (drums)
    int volume = 100;
    int pan = 64;
    std::vector<Note> notes;
};

struct TempoChange {
    long tick = 0;
    double bpm = 120.0;
};

struct Tune {
    std::string title;
    int meter_beats = 4;  // time signature numerator
    int meter_unit = 4;   // and denominator
    std::vector<TempoChange> tempos;  // first one at tick 0
    long length = 0;                  // ticks; every track ends here, on a bar line
    std::vector<Track> tracks;

    long bar_ticks() const { return 4L * ticks_per_quarter * meter_beats / meter_unit; }
    double seconds_at(long tick) const;
    std::set<int> programs() const;    // melodic programs used
    std::set<int> drum_notes() const;  // keys played on the drum channel
};

// Parses a .tune file; throws SourceError on mistakes, including a track
// whose length differs from the others or does not end on a bar line.
Tune read_tune(const std::string& path);

// Format 1: a conductor track (title, meter, tempos), then one track per
// part. Note-offs come before the end of every track, which is the tune's
// last bar line.
std::vector<std::uint8_t> midi_bytes(const Tune& tune);

}  // namespace audio
