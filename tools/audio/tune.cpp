/*
 * Reads a tune description into notes at tick positions and turns such a tune into the bytes of a
 * MIDI file. Parser goes through the source once: patterns and grids are stored by name, tracks
 * copy them into notes with absolute times, and finish() checks the tracks against each other.
 * Names must therefore be defined above their use, and the meter before the first pattern or grid.
 * midi_bytes writes a conductor track and then the tune's tracks, with put_track sorting the
 * events of each.
 */
#include "tune.h"

#include "text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace audio {

// Adds up the time spent under each tempo before tick, so the tempos must be in time order. With
// 120 bpm from the start and 60 bpm from quarter 4, quarter 6 lies at 4 * 0.5 + 2 * 1 = 4 seconds.
double Tune::seconds_at(long tick) const
{
    double seconds = 0.0;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        long from = tempos[i].tick;
        if (from >= tick)
            break;
        // A tempo lasts until the next change or until tick, whichever comes first; the last tempo
        // has no end of its own.
        long to = i + 1 < tempos.size() ? std::min(tempos[i + 1].tick, tick) : tick;
        seconds += static_cast<double>(to - from) / ticks_per_quarter * 60.0 / tempos[i].bpm;
    }
    return seconds;
}

// Tracks without notes are left out, since they need no instrument to play.
std::set<int> Tune::programs() const
{
    std::set<int> used;
    for (const Track& t : tracks)
        if (t.channel != drum_channel && !t.notes.empty())
            used.insert(t.program);
    return used;
}

// On the drum channel the key chooses the instrument, so keys are collected here instead of
// programs.
std::set<int> Tune::drum_notes() const
{
    std::set<int> used;
    for (const Track& t : tracks)
        if (t.channel == drum_channel)
            for (const Note& n : t.notes)
                used.insert(n.key);
    return used;
}

namespace {

// A note or chord, timed in ticks from the start of its pattern. The accent and staccato marks
// stay as marks until play(), because their effect depends on the track.
struct PatternNote {
    long start = 0;
    long duration = 0;
    std::vector<int> keys;
    int accent = 0;  // -1 soft, 0 normal, 1 accented
    bool staccato = false;
};

// A named block that tracks can repeat. grid marks one whose keys are drum keys, which play()
// refuses to transpose.
struct Pattern {
    bool grid = false;
    long length = 0;
    std::vector<PatternNote> notes;
};

// A track while it is being read. velocity and gate hold for the play lines that follow them,
// length is also the tick where the next pattern starts, and line lets finish() report errors at
// the track's head.
struct TrackPlan {
    Track track;
    int velocity = 96;
    double gate = 0.9;
    bool have_program = false;
    long length = 0;
    int line = 0;
};

// Serves one run, since run() adds to the members without clearing them. Code that walks through a
// block must keep line_ up to date, because error() reports that line.
class Parser {
public:
    explicit Parser(const std::string& path) : path_(path) {}

    Tune run()
    {
        auto lines = read_lines(path_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            const std::string& key = line.words[0];
            line_ = line.number;
            if (key == "title") {
                tune_.title.clear();
                for (std::size_t w = 1; w < line.words.size(); ++w)
                    tune_.title += (w > 1 ? " " : "") + line.words[w];
            } else if (key == "tempo") {
                read_tempo(line);
            } else if (key == "meter") {
                read_meter(line);
            } else if (key == "drum") {
                read_drum(line);
            } else if (key == "pattern" || key == "grid" || key == "track") {
                // Blocks do not nest: the first line that starts with 'end' closes the block.
                std::size_t end = i + 1;
                while (end < lines.size() && lines[end].words[0] != "end")
                    ++end;
                if (end == lines.size())
                    error("'" + key + "' has no 'end'");
                std::vector<Line> body(lines.begin() + static_cast<long>(i) + 1,
                                       lines.begin() + static_cast<long>(end));
                if (key == "pattern")
                    read_pattern(line, body);
                else if (key == "grid")
                    read_grid(line, body);
                else
                    read_track(line, body);
                // Leaves i on the 'end' line, so the loop's increment moves on to the line after
                // it.
                i = end;
            } else {
                error("unknown word '" + key + "'");
            }
        }
        finish();
        return tune_;
    }

private:
    std::string path_;
    int line_ = 0;
    Tune tune_;
    // Set by 'meter' and by the first pattern or grid. From then on the bar length must not
    // change, because blocks have been checked against it.
    bool meter_fixed_ = false;
    // A repeated 'drum' line replaces the key, but only for blocks below it, as stored blocks hold
    // the key and not the name.
    std::map<std::string, int> drums_;
    std::map<std::string, Pattern> patterns_;
    std::vector<TrackPlan> plans_;
    // Kept in quarter notes until finish(), which converts them to ticks once the length of the
    // tune is known.
    std::vector<std::pair<double, double>> tempo_beats_;  // (quarter notes, bpm)

    [[noreturn]] void error(const std::string& message) const { fail(path_, line_, message); }

    // Both limits are allowed values, and the message names them.
    int integer(const std::string& word, int lo, int hi, const char* what) const
    {
        int v = 0;
        if (!parse_int(word, v) || v < lo || v > hi)
            error(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi) + ", not '" + word + "'");
        return v;
    }

    void read_tempo(const Line& line)
    {
        double bpm = 0.0, at = 0.0;
        // Two words set the opening tempo; four words set a later one, as in 'tempo 90 at 16'.
        bool ok = line.words.size() == 2 || (line.words.size() == 4 && line.words[2] == "at");
        if (!ok || !parse_double(line.words[1], bpm) || bpm < 20.0 || bpm > 400.0)
            error("write 'tempo BPM' or 'tempo BPM at QUARTERS' with BPM from 20 to 400");
        if (line.words.size() == 4 && (!parse_double(line.words[3], at) || at < 0.0))
            error("'at' takes a position in quarter notes from the start");
        // Each change must come strictly after the one before, so a second tempo at the same place
        // is refused. seconds_at relies on this order.
        if (!tempo_beats_.empty() && at <= tempo_beats_.back().first)
            error("tempo changes must come in time order");
        // Otherwise the start of the tune would have no tempo, and seconds_at would leave that
        // stretch out.
        if (tempo_beats_.empty() && at != 0.0)
            error("the first tempo must be at the start");
        tempo_beats_.emplace_back(at, bpm);
    }

    void read_meter(const Line& line)
    {
        if (meter_fixed_)
            error("'meter' must come once, before every pattern and grid");
        auto slash = line.words.size() == 2 ? line.words[1].find('/') : std::string::npos;
        if (slash == std::string::npos)
            error("write the meter as 'meter 4/4'");
        tune_.meter_beats = integer(line.words[1].substr(0, slash), 1, 16, "beats per bar");
        tune_.meter_unit = integer(line.words[1].substr(slash + 1), 1, 16, "beat unit");
        // midi_bytes relies on this: it tests for 2 and 4 and takes any other unit as 8.
        if (tune_.meter_unit != 2 && tune_.meter_unit != 4 && tune_.meter_unit != 8)
            error("the beat unit must be 2, 4 or 8");
        meter_fixed_ = true;
    }

    void read_drum(const Line& line)
    {
        if (line.words.size() != 3)
            error("write 'drum NAME KEY'");
        int note = 0;
        // read_pattern looks up drum names before notes, so a drum named "C4" would hide the note.
        if (parse_note_name(line.words[1], note))
            error("a drum name must not look like a note");
        drums_[line.words[1]] = integer(line.words[2], 0, 127, "a drum key");
    }

    // Checks the head of a pattern or grid. It also fixes the meter, because the block is about to
    // be measured in bars.
    std::string new_name(const Line& line)
    {
        // A grid head without a step count passes here and is refused in read_grid.
        if (line.words.size() != 2 && !(line.words[0] == "grid" && line.words.size() == 3))
            error("write '" + line.words[0] + " NAME'" + (line.words[0] == "grid" ? " STEPS_PER_BAR" : ""));
        const std::string& name = line.words[1];
        if (patterns_.count(name))
            error("'" + name + "' is defined twice");
        // play() splits its items at '*', '+' and '-', so a name must not hold these characters.
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                error("names hold letters, digits and '_' only");
        meter_fixed_ = true;
        return name;
    }

    // "/8" an eighth, "/4." a dotted quarter, "/8t" an eighth triplet.
    long duration(const std::string& text) const
    {
        std::string digits = text;
        double factor = 1.0;
        if (!digits.empty() && digits.back() == '.') {
            factor = 1.5;
            digits.pop_back();
        } else if (!digits.empty() && digits.back() == 't') {
            factor = 2.0 / 3.0;
            digits.pop_back();
        }
        int unit = 0;
        if (!parse_int(digits, unit) || (unit != 1 && unit != 2 && unit != 4 && unit != 8 && unit != 16 && unit != 32))
            error("'/" + text + "': lengths are /1 /2 /4 /8 /16 /32, with '.' for dotted or 't' for triplet");
        // A whole note is four quarters, so "4." gives 4 / 4 * 1.5 = 1.5 quarters and "8t" gives 4
        // / 8 * 2 / 3, a third of a quarter.
        return std::lround(4.0 * ticks_per_quarter / unit * factor);
    }

    // Places notes one after another, with position as the tick where the next one starts. A
    // length stays in force for the words after it, across lines too, and is a quarter at first.
    // The total must be whole bars because tracks join patterns end to end.
    void read_pattern(const Line& head, const std::vector<Line>& body)
    {
        std::string name = new_name(head);
        Pattern p;
        long position = 0;
        long length = ticks_per_quarter;
        bool tie = false;
        for (const Line& line : body) {
            line_ = line.number;
            // Takes a copy, because marks and length are cut off the word below.
            for (std::string word : line.words) {
                if (word == "|") {
                    // A bar line adds nothing; it only checks that the notes so far fill whole
                    // bars.
                    if (position % tune_.bar_ticks() != 0)
                        error("bar line at " + beats(position) + ", not on a bar");
                    continue;
                }
                int accent = 0;
                bool staccato = false, tie_next = false;
                // Marks stand at the end of the word, after any length, so they come off from the
                // back: "C4/8!~" is an accented eighth tied to the next note. If '!' and '?' are
                // both given, the one nearer the note wins, as it is read last.
                while (!word.empty() && std::string("!?'~").find(word.back()) != std::string::npos) {
                    char m = word.back();
                    word.pop_back();
                    if (m == '!')
                        accent = 1;
                    else if (m == '?')
                        accent = -1;
                    else if (m == '\'')
                        staccato = true;
                    else
                        tie_next = true;
                }
                auto slash = word.find('/');
                if (slash != std::string::npos) {
                    length = duration(word.substr(slash + 1));
                    word.erase(slash);
                }
                // A rest leaves keys empty and only moves the position on.
                std::vector<int> keys;
                if (word != "r") {
                    std::size_t from = 0;
                    // Splits a chord at each '+'. The '<=' lets the empty part after a trailing
                    // '+' be looked at, so "C4+" is reported as an error.
                    while (from <= word.size()) {
                        auto plus = word.find('+', from);
                        std::string part = word.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
                        int key = 0;
                        if (auto d = drums_.find(part); d != drums_.end())
                            key = d->second;
                        else if (!parse_note_name(part, key))
                            error("'" + part + "' is not a note, a rest 'r' or a drum name");
                        keys.push_back(key);
                        if (plus == std::string::npos)
                            break;
                        from = plus + 1;
                    }
                }
                // A tied word lengthens the stored note instead of adding one: "C4/4~ C4/8"
                // becomes a single note of 1.5 quarters. The keys must match in the same order.
                // The first note's accent stays, while the last one's staccato mark counts.
                if (tie) {
                    if (p.notes.empty() || p.notes.back().keys != keys)
                        error("a tie '~' must lead into the same notes");
                    p.notes.back().duration += length;
                    p.notes.back().staccato = staccato;
                } else if (!keys.empty()) {
                    p.notes.push_back({position, length, keys, accent, staccato});
                }
                tie = tie_next;
                if (tie && keys.empty())
                    error("a rest cannot be tied");
                position += length;
            }
        }
        // Patterns are stored separately, so a tie has nothing to lead into past the end of its
        // own pattern.
        if (tie)
            error("pattern '" + name + "' ends on a tie");
        // An empty pattern fails here as well, since its position is still 0.
        if (position == 0 || position % tune_.bar_ticks() != 0)
            error("pattern '" + name + "' is " + beats(position) + " long, not whole bars");
        p.length = position;
        patterns_[name] = p;
    }

    // Reads one drum per line and one step per character. Bar lines and spaces between cells carry
    // no meaning and are dropped.
    void read_grid(const Line& head, const std::vector<Line>& body)
    {
        std::string name = new_name(head);
        if (head.words.size() != 3)
            error("write 'grid NAME STEPS_PER_BAR'");
        int steps = integer(head.words[2], 1, 96, "steps per bar");
        // A step must be a whole number of ticks, or the columns would drift off the beat. In 4/4,
        // 16 steps make each one a sixteenth note.
        if (tune_.bar_ticks() % steps != 0)
            error("a bar does not split into " + std::to_string(steps) + " steps");
        const long step = tune_.bar_ticks() / steps;
        Pattern p;
        p.grid = true;
        // Row length set by the first row and required of the others; 0 means that no row has been
        // read.
        std::size_t cells = 0;
        for (const Line& line : body) {
            line_ = line.number;
            auto d = drums_.find(line.words[0]);
            int key = 0;
            if (d != drums_.end())
                key = d->second;
            else if (!parse_int(line.words[0], key) || key < 0 || key > 127)
                error("'" + line.words[0] + "' is not a drum name (declare it with 'drum') or key");
            std::string row;
            for (std::size_t w = 1; w < line.words.size(); ++w)
                for (char c : line.words[w])
                    if (c != '|')
                        row += c;
            // Rows may span several bars but not part of one: with 16 steps per bar, 16 or 32
            // cells pass and 20 do not.
            if (row.empty() || row.size() % static_cast<std::size_t>(steps) != 0)
                error("a row holds whole bars of " + std::to_string(steps) + " steps");
            if (cells != 0 && row.size() != cells)
                error("every row of a grid has the same length");
            cells = row.size();
            for (std::size_t c = 0; c < row.size(); ++c) {
                int accent = 0;
                switch (row[c]) {
                // The continue belongs to the for loop, so a '.' cell skips the push_back below
                // the switch.
                case '.': continue;
                case 'x': accent = 0; break;
                case 'X': accent = 1; break;
                case 'o': accent = -1; break;
                default: error(std::string("grid cells are '.', 'x', 'X' (accent) or 'o' (soft), not '") + row[c] + "'");
                }
                p.notes.push_back({static_cast<long>(c) * step, step, {key}, accent, false});
            }
        }
        if (cells == 0)
            error("grid '" + name + "' is empty");
        p.length = static_cast<long>(cells) * step;
        // The notes were added row by row. Sorting puts them in time order, and a stable sort
        // keeps hits on the same step in row order.
        std::stable_sort(p.notes.begin(), p.notes.end(),
                         [](const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
        patterns_[name] = p;
    }

    // Lines take effect in the order written, so velocity and gate change only the play lines
    // below them. The channel belongs above 'play', because play() uses it to tell drums from
    // other notes.
    void read_track(const Line& head, const std::vector<Line>& body)
    {
        if (head.words.size() != 2)
            error("write 'track NAME'");
        TrackPlan plan;
        plan.track.name = head.words[1];
        plan.line = head.number;
        for (const Line& line : body) {
            line_ = line.number;
            const std::string& key = line.words[0];
            if (key == "play") {
                for (std::size_t w = 1; w < line.words.size(); ++w)
                    play(plan, line.words[w]);
                continue;
            }
            if (line.words.size() != 2)
                error("write '" + key + " VALUE'");
            const std::string& v = line.words[1];
            if (key == "channel") {
                plan.track.channel = integer(v, 1, 16, "channel");
                // Program, volume and pan belong to a channel, so two tracks on one channel would
                // override each other. This plan is not in plans_ yet and cannot clash with
                // itself.
                for (const TrackPlan& other : plans_)
                    if (other.track.channel == plan.track.channel)
                        error("channel " + v + " is taken by track '" + other.track.name + "'");
            } else if (key == "program") {
                plan.track.program = integer(v, 0, 127, "program");
                plan.have_program = true;
            } else if (key == "volume") {
                plan.track.volume = integer(v, 0, 127, "volume");
            } else if (key == "pan") {
                plan.track.pan = integer(v, 0, 127, "pan");
            } else if (key == "velocity") {
                plan.velocity = integer(v, 1, 127, "velocity");
            } else if (key == "gate") {
                if (!parse_double(v, plan.gate) || plan.gate <= 0.1 || plan.gate > 1.0)
                    error("gate is the sounding part of each note, above 0.1 and at most 1");
            } else {
                error("unknown word '" + key + "' in a track");
            }
        }
        // The checks below concern the track as a whole, so their errors point to its head.
        line_ = plan.line;
        // integer() accepts only channels from 1 to 16, so 0 means that none was given.
        if (plan.track.channel == 0)
            error("track '" + plan.track.name + "' has no channel");
        if (plan.track.channel == drum_channel && plan.have_program)
            error("the drum channel takes no program");
        if (plan.track.channel != drum_channel && !plan.have_program)
            error("track '" + plan.track.name + "' has no program");
        plans_.push_back(std::move(plan));
    }

    // "name", "name*4", "name+5" (up five semitones), "name-2*2".
    void play(TrackPlan& plan, const std::string& item)
    {
        // Suffixes are cut off from the right, first the repeat and then the shift: "name-2*2"
        // gives repeat 2, shift -2 and the name alone.
        std::string name = item;
        int repeat = 1, shift = 0;
        if (auto star = name.find('*'); star != std::string::npos) {
            repeat = integer(name.substr(star + 1), 1, 64, "a repeat count");
            name.erase(star);
        }
        if (auto sign = name.find_first_of("+-"); sign != std::string::npos) {
            // A '-' stays in the text as the sign of the number, while a '+' is dropped.
            std::string amount = name.substr(sign + (name[sign] == '+' ? 1 : 0));
            shift = integer(amount, -48, 48, "a transposition");
            name.erase(sign);
        }
        auto found = patterns_.find(name);
        if (found == patterns_.end())
            error("no pattern or grid '" + name + "' (define it above the track)");
        const Pattern& p = found->second;
        // Shifting drum keys would choose other instruments, not other pitches.
        if (p.grid && shift != 0)
            error("a grid cannot be transposed");
        const bool drums = plan.track.channel == drum_channel;
        for (int r = 0; r < repeat; ++r) {
            for (const PatternNote& n : p.notes) {
                // With the default velocity of 96, an accented note gets 116 and a soft one 66.
                // The lower limit is 1 because MIDI reads a note-on with velocity 0 as a note-off.
                int velocity = std::clamp(plan.velocity + (n.accent > 0 ? 20 : n.accent < 0 ? -30 : 0), 1, 127);
                // How long the key is held, not when the next note starts. Drum hits last at most
                // a thirty-second note, whatever the gate. The gap left by the gate is counted on
                // one quarter at most, so with gate 0.9 a whole note loses a tenth of a quarter,
                // not a tenth of its length. The other two cases keep at least one tick.
                long sounding;
                if (drums)
                    sounding = std::min<long>(n.duration, ticks_per_quarter / 8);
                else if (n.staccato)
                    sounding = std::max<long>(1, n.duration / 2);
                else
                    sounding = std::max<long>(1, n.duration - std::lround(std::min<long>(n.duration, ticks_per_quarter) * (1.0 - plan.gate)));
                for (int key : n.keys) {
                    int k = key + shift;
                    if (k < 0 || k > 127)
                        error("transposition takes a note out of range");
                    // plan.length is where this repeat begins, so adding it turns a time within
                    // the pattern into a time within the tune.
                    plan.track.notes.push_back({plan.length + n.start, sounding, k, velocity});
                }
            }
            // Moves on by the full pattern length, so rests at its end are kept.
            plan.length += p.length;
        }
    }

    std::string beats(long ticks) const
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g quarter notes", static_cast<double>(ticks) / ticks_per_quarter);
        return text;
    }

    // Runs after the last line, when the tracks are complete. They must be equally long because
    // the tune has one length, at which midi_bytes ends its tracks.
    void finish()
    {
        if (plans_.empty())
            fail(path_, 0, "no track");
        // Without a 'tempo' line the tune runs at 120 bpm, which is also what MIDI assumes.
        if (tempo_beats_.empty())
            tempo_beats_.emplace_back(0.0, 120.0);
        tune_.length = plans_.front().length;
        for (const TrackPlan& plan : plans_) {
            line_ = plan.line;
            if (plan.length != tune_.length)
                error("track '" + plan.track.name + "' is " + beats(plan.length) + " long, but track '" +
                      plans_.front().track.name + "' is " + beats(tune_.length));
            if (plan.length == 0 || plan.length % tune_.bar_ticks() != 0)
                error("track '" + plan.track.name + "' does not end on a bar line");
            tune_.tracks.push_back(plan.track);
        }
        for (auto [at, bpm] : tempo_beats_) {
            long tick = std::lround(at * ticks_per_quarter);
            // A change exactly at the end is refused too, since no note could follow it.
            if (tick >= tune_.length)
                fail(path_, 0, "a tempo change lies past the end of the tune");
            tune_.tempos.push_back({tick, bpm});
        }
    }
};

// Events of one MIDI track before they are written.
struct Event {
    long tick;
    int order;  // at one tick: note-offs, then set-up, then note-ons
    std::vector<std::uint8_t> bytes;
};

// Writes 7 bits per byte, highest group first, with the top bit set on all but the last byte. The
// groups are found lowest first, so buf collects them and is copied backwards: 200 becomes 0x81
// 0x48. Five bytes are enough for a 32-bit value.
void put_varlen(std::vector<std::uint8_t>& out, unsigned long v)
{
    std::uint8_t buf[5];
    int n = 0;
    buf[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0)
        buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(buf[--n]);
}

// Writes the highest byte first, as MIDI files require; bits that do not fit are dropped. The
// value 480 in two bytes gives 0x01 0xE0.
void put_be(std::vector<std::uint8_t>& out, unsigned long v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

std::vector<std::uint8_t> meta(int type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out{0xFF, static_cast<std::uint8_t>(type)};
    put_varlen(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> text_bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Writes one track chunk, with the ticks since the previous event in front of each event. It takes
// its own copy of the events to sort.
void put_track(std::vector<std::uint8_t>& file, std::vector<Event> events, long end)
{
    // At one tick, note-offs go before note-ons, so a repeated key is released before it is struck
    // again; the other way round, the release would end the new note. The stable sort keeps set-up
    // events in the order they were added.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<std::uint8_t> body;
    long now = 0;
    for (const Event& e : events) {
        put_varlen(body, static_cast<unsigned long>(e.tick - now));
        now = e.tick;
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    // Puts the end marker at the tune's length, so closing rests are kept. No event may lie after
    // end, or the unsigned difference would wrap.
    put_varlen(body, static_cast<unsigned long>(end - now));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk's length stands before its content, which is why body is built first.
    put_be(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
}

}  // namespace

Tune read_tune(const std::string& path)
{
    return Parser(path).run();
}

// Expects a tune that keeps the parser's limits, such as channels from 1 to 16, because values are
// cast to bytes without a check.
std::vector<std::uint8_t> midi_bytes(const Tune& tune)
{
    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd'};
    // The header holds 6 bytes: format, number of tracks and ticks per quarter note, two bytes
    // each.
    put_be(file, 6, 4);
    put_be(file, 1, 2);  // format 1
    // One more than the tune's own tracks, for the conductor track.
    put_be(file, tune.tracks.size() + 1, 2);
    put_be(file, ticks_per_quarter, 2);

    std::vector<Event> conductor;
    if (!tune.title.empty())
        conductor.push_back({0, 1, meta(0x03, text_bytes(tune.title))});
    // MIDI stores the beat unit as a power of two, so 2, 4 and 8 become 1, 2 and 3.
    int unit_power = tune.meter_unit == 2 ? 1 : tune.meter_unit == 4 ? 2 : 3;
    conductor.push_back({0, 1, meta(0x58, {static_cast<std::uint8_t>(tune.meter_beats),
                                           static_cast<std::uint8_t>(unit_power), 24, 8})});
    for (const TempoChange& t : tune.tempos) {
        // MIDI stores tempo as microseconds per quarter note: 120 bpm gives 500000. The slowest
        // tempo the parser accepts, 20 bpm, gives 3000000, which fits in three bytes.
        long micros = std::lround(60000000.0 / t.bpm);
        std::vector<std::uint8_t> data;
        put_be(data, static_cast<unsigned long>(micros), 3);
        conductor.push_back({t.tick, 1, meta(0x51, data)});
    }
    put_track(file, conductor, tune.length);

    for (const Track& track : tune.tracks) {
        // Channels count from 1 in the source but from 0 in the low four bits of a status byte.
        const auto ch = static_cast<std::uint8_t>(track.channel - 1);
        std::vector<Event> events;
        events.push_back({0, 1, meta(0x03, text_bytes(track.name))});
        // Set-up events have order 1, so put_track places them before notes that start at tick 0.
        // A negative program writes no program change.
        if (track.program >= 0)
            events.push_back({0, 1, {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(track.program)}});
        events.push_back({0, 1, {static_cast<std::uint8_t>(0xB0 | ch), 7, static_cast<std::uint8_t>(track.volume)}});
        events.push_back({0, 1, {static_cast<std::uint8_t>(0xB0 | ch), 10, static_cast<std::uint8_t>(track.pan)}});
        for (const Note& n : track.notes) {
            auto key = static_cast<std::uint8_t>(n.key);
            // Order 2 for the note-on and 0 for the note-off give put_track what it needs to sort
            // events at the same tick.
            events.push_back({n.tick, 2, {static_cast<std::uint8_t>(0x90 | ch), key, static_cast<std::uint8_t>(n.velocity)}});
            events.push_back({n.tick + n.length, 0, {static_cast<std::uint8_t>(0x80 | ch), key, 64}});
        }
        put_track(file, events, tune.length);
    }
    return file;
}

}  // namespace audio
