// Patch sets for Allegro's software MIDI synthesiser (DIGMID).
//
// DIGMID reads a patch index of its own ("default.cfg"), which differs from
// the TiMidity-style index that Debian's freepats ships:
//   - melodic programs are numbered 1..128 (TiMidity: 0..127);
//   - "dir", "bank" and "drumset" lines are ignored, so every patch is named
//     by its full path (or a path relative to the index's own folder);
//   - the drum kit is one block,
//         129-256 begin_multipatch default blank
//         <note> <patch>
//         ...
//         end_multipatch
//     listing MIDI note numbers (35 = bass drum, ...) and their patches.
//
// This module converts one format into the other, reads DIGMID indexes back,
// and lists what a Standard MIDI File needs from a patch set.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace patches {

// General MIDI puts the drum kit on channel 10 (index 9).
inline constexpr int drum_channel = 9;

// One patch file per General MIDI program (0-based) and per drum note;
// an empty path means "no patch".
struct PatchSet {
    std::array<std::filesystem::path, 128> melodic;
    std::array<std::filesystem::path, 128> drums;

    int melodic_count() const;
    int drum_count() const;
};

struct Conversion {
    PatchSet set;
    std::vector<std::string> warnings;  // skipped lines, missing files
};

// Reads a TiMidity-style index (with the files it "source"s). Only bank 0
// and drum set 0 (General MIDI) are kept. Every patch is resolved to an
// existing file: relative names are searched in the "dir" folders (the
// latest first), then in the index's own folder; ".pat" is added to names
// without an extension. Unresolved patches are left out with a warning.
// Throws std::runtime_error if the index itself cannot be read.
Conversion read_timidity_index(const std::filesystem::path& cfg);

// Writes a DIGMID index naming every patch by its absolute path.
void write_digmid_index(std::ostream& out, const PatchSet& set,
                        const std::string& comment);

// Reads a DIGMID index the way DIGMID does; relative patch paths are taken
// from base_dir (the index's folder). Throws std::runtime_error on a line
// DIGMID would misread (a number outside 1..128 or 0..127, a missing path).
PatchSet read_digmid_index(std::istream& in, const std::filesystem::path& base_dir);
PatchSet read_digmid_index(const std::filesystem::path& file);

// What a tune asks of the synthesiser: the melodic programs (0-based) in
// effect on a channel whenever a note starts there, and the notes struck on
// the drum channel. A channel that never receives a program change plays
// program 0.
struct TuneNeeds {
    std::set<int> programs;
    std::set<int> drum_notes;
};

// Parses a Standard MIDI File (format 0 or 1). Throws std::runtime_error on
// a malformed file.
TuneNeeds scan_midi(std::span<const std::uint8_t> bytes);
TuneNeeds scan_midi_file(const std::filesystem::path& file);

// Human-readable list of everything the tune needs that the set lacks (or
// whose file is gone); empty when the set covers the tune.
std::vector<std::string> missing_patches(const PatchSet& set, const TuneNeeds& needs);

}  // namespace patches
