// The instruments and drum keys of a TiMidity-style patch index (such as
// the freepats one), so that a tune can be checked against what will
// actually play it.
#pragma once

#include <set>
#include <string>

namespace audio {

struct Instruments {
    std::set<int> programs;  // bank 0, numbered 0..127 as in a program change
    std::set<int> drums;     // drumset 0, by key
};

// Reads the "bank 0" and "drumset 0" sections; throws SourceError if the
// file cannot be read or lists nothing.
Instruments read_instruments(const std::string& path);

}  // namespace audio
