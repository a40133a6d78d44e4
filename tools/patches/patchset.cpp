/*
 * Turns a TiMidity-style patch index into a table of patch paths, writes and reads that table in
 * DIGMID's format, and checks it against the programs and drum notes a MIDI file uses. A PatchSet
 * links the halves: its two 128-slot arrays are indexed from 0, and an empty path marks a slot
 * with no patch. The TiMidity reader fills it and turns unresolved patches into warnings, while
 * unreadable files and malformed MIDI data throw std::runtime_error. On the MIDI side, tracks are
 * reduced to program changes and sounding notes, merged by time and replayed, and the result goes
 * to missing_patches together with a PatchSet.
 */
#include "patchset.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace patches {

namespace {

int count_set(const std::array<fs::path, 128>& a) {
    return static_cast<int>(std::count_if(a.begin(), a.end(),
                                          [](const fs::path& p) { return !p.empty(); }));
}

// Splits a line into whitespace-separated words, dropping a "#" comment
// (a "#" that starts a word starts the comment).
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        // Extraction never yields an empty word, so front() is valid here. A "#" inside a word is
        // kept: "0 a#b # c" gives "0" and "a#b".
        if (w.front() == '#') break;
        words.push_back(w);
    }
    return words;
}

// Succeeds when the whole word is a decimal number, so "60" passes but "60x" and "129-256" do not.
// The index readers rely on this to tell numbered entries from other lines.
bool parse_int(const std::string& s, int& value) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool is_file(const fs::path& p) {
    // The error_code overload makes a path that cannot be examined count as "not a file" instead
    // of throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// State shared across nested "source" files: the result, the search directories and the nesting
// depth. Section, bank and progbase are locals of read(), so an included file starts from the
// defaults and cannot change those of the file that included it.
struct TimidityReader {
    Conversion result;
    std::vector<fs::path> dirs;  // in order of appearance
    int depth = 0;

    // Returns the full path of an existing patch, or an empty path if there is none. A relative
    // name is tried in the "dir" directories, latest first, then beside the index that names it,
    // so a later "dir" overrides an earlier one.
    fs::path resolve(const std::string& name, const fs::path& cfg_dir) const {
        fs::path p(name);
        if (!p.has_extension()) p += ".pat";
        if (p.is_absolute()) return is_file(p) ? p.lexically_normal() : fs::path();
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
            if (is_file(*d / p)) return fs::absolute(*d / p).lexically_normal();
        if (is_file(cfg_dir / p)) return fs::absolute(cfg_dir / p).lexically_normal();
        return {};
    }

    void warn(const fs::path& cfg, int line_no, const std::string& what) {
        result.warnings.push_back(cfg.string() + ":" + std::to_string(line_no) + ": " + what);
    }

    // Handles one index file line by line and calls itself for "source", so included entries take
    // effect at that point. When a slot is named twice, the later entry that resolves wins; one
    // that does not resolve leaves the earlier path in place.
    void read(const fs::path& cfg) {
        std::ifstream in(cfg);
        if (!in) throw std::runtime_error("cannot read " + cfg.string());
        // Relative "dir", "source" and patch names are joined to the folder of this index, not to
        // the process's working directory.
        const fs::path cfg_dir = fs::absolute(cfg).parent_path();

        enum class Section { melodic, drums };
        Section section = Section::melodic;
        int bank = 0;
        int progbase = 0;
        std::string line;
        for (int line_no = 1; std::getline(in, line); ++line_no) {
            const auto w = words_of(line);
            if (w.empty()) continue;
            const std::string& key = w[0];
            int number = 0;
            if (key == "dir" && w.size() >= 2) {
                fs::path d(w[1]);
                dirs.push_back(d.is_absolute() ? d : cfg_dir / d);
            } else if ((key == "bank" || key == "drumset") && w.size() >= 2 &&
                       parse_int(w[1], bank)) {
                section = key == "bank" ? Section::melodic : Section::drums;
            } else if (key == "progbase" && w.size() >= 2 && parse_int(w[1], progbase)) {
            } else if (key == "source" && w.size() >= 2) {
                // The limit stops an index that includes itself, directly or through others, from
                // recursing without end. Sixteen nested levels are accepted and the next one
                // throws.
                if (++depth > 16) throw std::runtime_error("\"source\" nested too deep in " + cfg.string());
                fs::path inc(w[1]);
                read(inc.is_absolute() ? inc : cfg_dir / inc);
                --depth;
            } else if (parse_int(key, number)) {
                if (bank != 0) continue;  // only the General MIDI sets
                // progbase is the number the index gives its first melodic program: with progbase
                // 1, entry 1 goes to slot 0 and entry 128 to slot 127. Drum entries are note
                // numbers already and are not shifted.
                const int slot = section == Section::melodic ? number - progbase : number;
                if (slot < 0 || slot > 127) {
                    warn(cfg, line_no, "number " + key + " out of range");
                } else if (w.size() < 2) {
                    warn(cfg, line_no, "no patch named");
                } else if (fs::path p = resolve(w[1], cfg_dir); p.empty()) {
                    warn(cfg, line_no, "patch " + w[1] + " not found");
                } else {
                    (section == Section::melodic ? result.set.melodic
                                                 : result.set.drums)[slot] = p;
                }
            }
            // Anything else ("soundfont", "map", "opt", options after a patch
            // name...) has no DIGMID counterpart.
        }
    }
};

}  // namespace

int PatchSet::melodic_count() const { return count_set(melodic); }
int PatchSet::drum_count() const { return count_set(drums); }

Conversion read_timidity_index(const fs::path& cfg) {
    TimidityReader reader;
    reader.read(cfg);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // result would be copied.
    return std::move(reader.result);
}

// Writes slots in ascending order and leaves empty ones out. Melodic slots are shifted to start at
// 1, so slot 0 is written as 1, while drum slots keep their note number. read_digmid_index undoes
// the same shift, so the two must change together.
void write_digmid_index(std::ostream& out, const PatchSet& set, const std::string& comment) {
    std::istringstream lines(comment);
    // Prefixing every line keeps a multi-line comment from being read as index entries.
    for (std::string line; std::getline(lines, line);) out << "# " << line << '\n';
    out << "\n# Melodic programs, numbered 1..128.\n";
    for (int i = 0; i < 128; ++i)
        if (!set.melodic[i].empty()) out << i + 1 << ' ' << set.melodic[i].string() << '\n';
    out << "\n# Drum kit (channel 10), by MIDI note number.\n"
        << "129-256 begin_multipatch default blank\n";
    for (int n = 0; n < 128; ++n)
        if (!set.drums[n].empty()) out << n << ' ' << set.drums[n].string() << '\n';
    out << "end_multipatch\n";
}

// Parses index text, resolving relative patch names against base_dir. Whether the patches exist is
// not checked here; missing_patches does that. A bad entry throws, unlike in the TiMidity reader,
// which warns and carries on.
PatchSet read_digmid_index(std::istream& in, const fs::path& base_dir) {
    PatchSet set;
    bool drums = false;
    std::string line;
    for (int line_no = 1; std::getline(in, line); ++line_no) {
        const auto w = words_of(line);
        if (w.empty()) continue;
        const auto fail = [&](const std::string& what) {
            throw std::runtime_error("line " + std::to_string(line_no) + ": " + what);
        };
        if (w[0] == "end_multipatch") {
            drums = false;
            continue;
        }
        // This test must come before the number parse: the first word may be a range such as
        // "129-256", which parse_int rejects, and the line would then be skipped without switching
        // to drums.
        if (w.size() >= 2 && w[1] == "begin_multipatch") {
            drums = true;
            continue;
        }
        int number = 0;
        if (!parse_int(w[0], number)) continue;  // DIGMID skips such lines too
        // Outside the multipatch block 1 maps to slot 0, so 0 is out of range; inside it 0 is a
        // valid note and 128 is not.
        const int slot = drums ? number : number - 1;
        if (slot < 0 || slot > 127) fail("number " + w[0] + " out of range");
        if (w.size() < 2) fail("no patch named");
        fs::path p(w[1]);
        if (!p.has_extension()) p += ".pat";
        (drums ? set.drums : set.melodic)[slot] = p.is_absolute() ? p : base_dir / p;
    }
    return set;
}

PatchSet read_digmid_index(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return read_digmid_index(in, fs::absolute(file).parent_path());
}

namespace {

// A program change or sounding note-on at its absolute time in ticks. The status byte holds the
// event kind in its high four bits and the channel, 0 to 15, in its low four.
struct ChannelEvent {
    std::uint32_t tick;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// Forward cursor over bytes owned by the caller, which must outlive it and any span from take().
// Reads past the end throw, and pos_ never exceeds the size.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool at_end() const { return pos_ >= bytes_.size(); }
    std::size_t pos() const { return pos_; }

    std::uint8_t byte() {
        if (at_end()) throw std::runtime_error("MIDI data ends early");
        return bytes_[pos_++];
    }
    std::uint8_t peek() const {
        if (at_end()) throw std::runtime_error("MIDI data ends early");
        return bytes_[pos_];
    }
    // Reads n bytes, most significant first; n may be at most 4, or the high bytes would be
    // shifted out of the result.
    std::uint32_t be(int n) {
        std::uint32_t v = 0;
        while (n--) v = (v << 8) | byte();
        return v;
    }
    // Each byte carries seven bits, and its top bit says another follows: 0x83 0x60 gives 3 * 128
    // + 96 = 480. Four bytes is the longest form accepted.
    std::uint32_t varlen() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) return v;
        }
        throw std::runtime_error("MIDI variable-length number too long");
    }
    void skip(std::size_t n) {
        // Comparing with the bytes left, rather than testing pos_ + n, cannot wrap around for a
        // huge n.
        if (n > bytes_.size() - pos_) throw std::runtime_error("MIDI chunk runs past the end");
        pos_ += n;
    }
    std::string tag() {
        std::string t;
        for (int i = 0; i < 4; ++i) t += static_cast<char>(byte());
        return t;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        if (n > bytes_.size() - pos_) throw std::runtime_error("MIDI chunk runs past the end");
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Appends one track's program changes and sounding notes to events. It stops at the end-of-track
// event, or when the data runs out between events.
void read_track(std::span<const std::uint8_t> data, std::vector<ChannelEvent>& events) {
    Reader r(data);
    std::uint32_t tick = 0;
    std::uint8_t running = 0;
    while (!r.at_end()) {
        // Delta times are added before the event is examined, so events that are skipped still
        // move later ones to the right tick.
        tick += r.varlen();
        // Peeked, not consumed: under running status this byte is already the first data byte.
        // After 90 3C 40, an event of just 3E 40 is another note-on on the same channel.
        std::uint8_t status = r.peek();
        if (status & 0x80) {
            r.byte();
        } else if (running) {
            status = running;
        } else {
            throw std::runtime_error("MIDI data byte without a status");
        }
        if (status == 0xff) {  // meta event
            const std::uint8_t type = r.byte();
            r.skip(r.varlen());
            if (type == 0x2f) return;  // end of track
            continue;
        }
        if (status == 0xf0 || status == 0xf7) {  // system exclusive
            r.skip(r.varlen());
            continue;
        }
        if (status >= 0xf0) throw std::runtime_error("unexpected MIDI system message in a file");
        running = status;
        const int kind = status & 0xf0;
        const std::uint8_t d1 = r.byte();
        // Program change and channel pressure have one data byte; reading a second would swallow
        // the next delta time.
        const std::uint8_t d2 = (kind == 0xc0 || kind == 0xd0) ? 0 : r.byte();
        // Guarantees values of 0 to 127, which missing_patches depends on when it uses them as
        // array indexes.
        if ((d1 | d2) & 0x80) throw std::runtime_error("MIDI data byte out of range");
        if (kind == 0xc0) events.push_back({tick, status, d1, d2});
        // A note-on with velocity 0 is a note-off, so it needs no patch.
        if (kind == 0x90 && d2 > 0) events.push_back({tick, status, d1, d2});
    }
}

}  // namespace

TuneNeeds scan_midi(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    if (r.tag() != "MThd") throw std::runtime_error("not a Standard MIDI File");
    const std::uint32_t header_len = r.be(4);
    if (header_len < 6) throw std::runtime_error("MIDI header too short");
    const std::uint32_t format = r.be(2);
    const std::uint32_t tracks = r.be(2);
    // Four header bytes are read by now; this passes over the time division and any extra bytes of
    // a longer header.
    r.skip(header_len - 4);
    if (format > 1) throw std::runtime_error("MIDI format " + std::to_string(format) + " not supported");

    std::vector<ChannelEvent> events;
    // Chunks with other tags are stepped over and not counted. If the file holds fewer tracks than
    // the header promises, the next tag() throws.
    for (std::uint32_t found = 0; found < tracks;) {
        const std::string tag = r.tag();
        const std::uint32_t len = r.be(4);
        const auto data = r.take(len);
        if (tag == "MTrk") {
            read_track(data, events);
            ++found;
        }
    }

    // In a format 1 file a program change in one track applies to notes in
    // the others: replay the merged events in time order. Allegro's player
    // handles the tracks in file order at any one time, and so does this.
    std::stable_sort(events.begin(), events.end(), [](const ChannelEvent& a, const ChannelEvent& b) {
        return a.tick < b.tick;
    });
    TuneNeeds needs;
    // Channels start on program 0, so notes played before any program change still register a need
    // for it.
    std::array<int, 16> program{};
    for (const ChannelEvent& e : events) {
        const int channel = e.status & 0x0f;
        if ((e.status & 0xf0) == 0xc0) {
            program[channel] = e.data1;
        } else if (channel == drum_channel) {
            needs.drum_notes.insert(e.data1);
        } else {
            needs.programs.insert(program[channel]);
        }
    }
    return needs;
}

TuneNeeds scan_midi_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // Stream buffer iterators deliver every raw byte, including those that formatted reads would
    // drop as whitespace.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return scan_midi(bytes);
}

// Returns one message per needed patch that has no path or whose file is gone; an empty list means
// the set covers the tune. Programs are shown both ways, so slot 0 reads "program 1 (0-based 0)",
// matching the index numbering and the MIDI data.
std::vector<std::string> missing_patches(const PatchSet& set, const TuneNeeds& needs) {
    std::vector<std::string> missing;
    const auto check = [&](const fs::path& p, const std::string& what) {
        if (p.empty())
            missing.push_back(what + ": no patch");
        else if (!is_file(p))
            missing.push_back(what + ": " + p.string() + " does not exist");
    };
    for (int prog : needs.programs)
        check(set.melodic[prog], "program " + std::to_string(prog + 1) + " (0-based " +
                                     std::to_string(prog) + ")");
    for (int note : needs.drum_notes)
        check(set.drums[note], "drum note " + std::to_string(note));
    return missing;
}

}  // namespace patches
