// Checks the sound effects and tunes that gen_audio makes: they load with
// Allegro in the formats the game relies on, have the intended lengths and
// shapes, the match tune loops cleanly, the tunes use only instruments the
// freepats patch set has, and the generator always writes the same bytes.

#include <allegro.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path data_dir = AUDIO_DATA_DIR;
// Everything the generator is expected to write. The repeat test compares each name, so a new
// sound or tune has to be added here to be covered.
const std::vector<std::string> all_files = {"jump.wav", "die.wav", "go.wav", "kill.wav",
                                            "tramp.wav", "zorko.mid", "end.mid"};

// A file that cannot be opened gives an empty vector, not an error. Callers have to notice:
// read_midi throws on fewer than 14 bytes, and the repeat test asserts that the bytes are not
// empty.
std::vector<unsigned char> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a fresh directory for the life of the object. Copying is deleted because two owners would
// both remove the same directory.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "zorko-audio-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
        // local string, and the final path is known only after the call.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Removes the directory with everything the generator wrote into it, also when a failed ASSERT
    // leaves the test early.
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the generator with these arguments; returns its exit status.
int run_generator(const std::vector<std::string>& args)
{
    // GEN_AUDIO must be a string literal, as it is joined to the quotes at compile time. The
    // single quotes keep a path with spaces together as one argument of the shell.
    std::string command = "'" GEN_AUDIO "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    // A command that did not exit normally gives -1, which matches neither the 0 nor the 1 that
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AudioData : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest can run the suite's set-up again in the same process, for example with
        // --gtest_repeat. The flag keeps Allegro from being installed twice, and it is set only
        // after the installation succeeded.
        static bool started = false;
        if (!started) {
            ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
            started = true;
        }
    }
};

// ---- Samples -------------------------------------------------------------

struct SampleCase {
    // The limits on the length are inclusive. The trend compares the last third of the sound with
    // the first, so 0 skips that check.
    const char* file;
    double min_seconds, max_seconds;
    int pitch_trend;  // +1 rises, -1 falls, 0 either
};

// Allegro keeps 16-bit samples unsigned, with silence at 0x8000.
double level(const SAMPLE* s, unsigned long i)
{
    // Maps the stored range to -1..1: 0 gives -1, 32768 gives 0 and 49152 gives 0.5. The cast
    // holds only for 16-bit samples.
    return (static_cast<const unsigned short*>(s->data)[i] - 32768.0) / 32768.0;
}

// Zero crossings per second over [from, to): a rough pitch measure.
double crossing_rate(const SAMPLE* s, unsigned long from, unsigned long to)
{
    // Starts at from + 1 because each sample is compared with the one before it. A level of
    // exactly 0 counts as positive, so touching zero from above is no crossing. A plain 440 Hz
    // tone crosses twice per cycle and gives about 880.
    int crossings = 0;
    for (unsigned long i = from + 1; i < to; ++i)
        if ((level(s, i - 1) < 0.0) != (level(s, i) < 0.0))
            ++crossings;
    return crossings * static_cast<double>(s->freq) / static_cast<double>(to - from);
}

TEST_F(AudioData, SamplesLoadAsMono16BitWithIntendedLengthLevelAndShape)
{
    const SampleCase cases[] = {
        {"jump.wav", 0.15, 0.25, +1},
        {"kill.wav", 0.15, 0.25, -1},
        {"die.wav", 0.8, 1.3, -1},
        {"tramp.wav", 0.3, 0.5, 0},
        {"go.wav", 0.8, 1.3, +1},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.file);
        SAMPLE* s = load_sample((data_dir / c.file).string().c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bits, 16);
        EXPECT_EQ(s->stereo, 0);
        EXPECT_TRUE(s->freq == 22050 || s->freq == 44100) << s->freq;
        // len counts samples, not bytes, so dividing by the frequency gives seconds directly: 4410
        // samples at 22050 Hz last 0.2 s.
        double seconds = static_cast<double>(s->len) / s->freq;
        EXPECT_GE(seconds, c.min_seconds);
        EXPECT_LE(seconds, c.max_seconds);

        double peak = 0.0;
        for (unsigned long i = 0; i < s->len; ++i)
            peak = std::max(peak, std::abs(level(s, i)));
        // The peak must lie between 0.7 and 0.99, loud enough to be heard beside the others but
        // short of the ends of the 16-bit range.
        EXPECT_LT(peak, 0.99) << "clips";
        EXPECT_GT(peak, 0.7) << "not normalised";

        // Faded in and out: silent ends, and still near silence a tenth of
        // a millisecond in from either end (a cut-off sound jumps at once).
        const unsigned long edge = static_cast<unsigned long>(s->freq) / 10000;
        EXPECT_LT(std::abs(level(s, 0)), 0.002);
        EXPECT_LT(std::abs(level(s, s->len - 1)), 0.002);
        // At 22050 Hz edge is 2 and at 44100 Hz it is 4, so 3 or 5 samples are checked at each
        // end. The loop includes edge itself.
        for (unsigned long i = 0; i <= edge; ++i) {
            EXPECT_LT(std::abs(level(s, i)), 0.03) << "at sample " << i;
            EXPECT_LT(std::abs(level(s, s->len - 1 - i)), 0.03) << "at sample " << s->len - 1 - i;
        }

        if (c.pitch_trend != 0) {
            // The middle third is ignored so that the start and the end stand clearly apart. When
            // the length does not divide by 3, the late part is a little longer, which does not
            // matter because crossing_rate divides by the length. A rising sound at 800 crossings
            // early needs more than 960 late.
            unsigned long third = s->len / 3;
            double early = crossing_rate(s, 0, third);
            double late = crossing_rate(s, 2 * third, s->len);
            if (c.pitch_trend > 0)
                EXPECT_GT(late, early * 1.2) << "should rise in pitch";
            else
                EXPECT_LT(late * 1.2, early) << "should fall in pitch";
        }
        destroy_sample(s);
    }
}

// ---- Tunes ---------------------------------------------------------------

// What the tests need to know of a Standard MIDI File, read independently
// of the generator.
struct MidiFacts {
    // Ticks per quarter note. It stays 0 until a header is read, and seconds and the bar length
    // both depend on it.
    int division = 0;
    std::vector<long> track_ends;                  // tick of each end-of-track
    std::vector<std::pair<long, long>> tempos;     // (tick, microseconds per quarter)
    // 4/4 is what a MIDI file means when it has no time signature. A later signature overwrites an
    // earlier one, so only the last one read is kept.
    int meter_beats = 4, meter_unit = 4;
    std::map<int, std::set<int>> programs;         // channel (1..16) -> programs
    std::map<int, std::set<int>> keys;             // channel -> keys played
    std::map<int, long> first_note;                // channel -> tick of first note-on
    std::map<int, long> first_program;             // channel -> tick of first program change
    long last_note_off = 0;
    int hanging_notes = 0;                         // note-ons never switched off
    int notes = 0;

    // The tune lasts as long as its longest track; without any track the end is 0.
    long end() const { return track_ends.empty() ? 0 : *std::max_element(track_ends.begin(), track_ends.end()); }

    double seconds(long tick) const
    {
        // Works on a copy, since the method is const and the list may need an extra entry. A MIDI
        // file plays at 500000 microseconds per quarter, 120 beats a minute, until its first tempo
        // event.
        auto t = tempos;
        if (t.empty() || t.front().first > 0)
            t.insert(t.begin(), {0, 500000});
        std::sort(t.begin(), t.end());
        double s = 0.0;
        // Adds up the stretches between tempo changes, cutting the last one at tick. With division
        // 480 and tempos 500000 at tick 0 and 250000 at tick 960, tick 1440 gives 2 * 0.5 + 1 *
        // 0.25 = 1.25 s. The list has to be sorted for this.
        for (std::size_t i = 0; i < t.size() && t[i].first < tick; ++i) {
            long to = i + 1 < t.size() ? std::min(t[i + 1].first, tick) : tick;
            s += static_cast<double>(to - t[i].first) / division * t[i].second / 1e6;
        }
        return s;
    }
};

// Throws std::runtime_error on a malformed file, which GoogleTest reports as a failure of the
// calling test. The small readers below share the position p and move it as they read.
MidiFacts read_midi(const fs::path& path)
{
    const std::vector<unsigned char> b = file_bytes(path);
    MidiFacts f;
    std::size_t p = 0;
    // Only checks that n more bytes exist and does not move p. It has to come before each direct
    // access to b.
    auto need = [&](std::size_t n) {
        if (p + n > b.size())
            throw std::runtime_error("truncated MIDI file");
    };
    // Reads an n-byte number with the most significant byte first, as MIDI stores them.
    auto be = [&](int n) {
        need(static_cast<std::size_t>(n));
        unsigned long v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[p++];
        return v;
    };
    auto varlen = [&]() {
        unsigned long v = 0;
        // Each byte carries 7 bits, and a set top bit means that another follows: 0x81 0x48 gives
        // 1 * 128 + 72 = 200. The format allows at most four bytes.
        for (int i = 0; i < 4; ++i) {
            need(1);
            unsigned char c = b[p++];
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80))
                return v;
        }
        throw std::runtime_error("bad variable-length number");
    };
    need(14);
    if (std::string(b.begin(), b.begin() + 4) != "MThd")
        throw std::runtime_error("no MThd");
    p = 4;
    unsigned long header = be(4);
    be(2);  // format
    unsigned long tracks = be(2);
    f.division = static_cast<int>(be(2));
    // Steps over the header by its stated length, counted from the end of the 8-byte chunk head.
    // The usual length of 6 leads to byte 14, and a longer header is skipped too.
    p = 8 + header;
    // Lives outside the track loop, so a note started in one track may be ended in another and
    // notes left open are still known at the end.
    std::map<std::pair<int, int>, int> sounding;  // (channel, key) -> open note-ons
    for (unsigned long t = 0; t < tracks; ++t) {
        need(8);
        if (std::string(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p) + 4) != "MTrk")
            throw std::runtime_error("no MTrk");
        p += 4;
        const std::size_t length = be(4);
        const std::size_t end = p + length;
        long tick = 0;
        unsigned char status = 0;
        bool ended = false;
        while (p < end && !ended) {
            tick += static_cast<long>(varlen());
            need(1);
            // Running status: a byte without its top bit is already data and belongs to the
            // previous status, so p stays on it. The status starts afresh with each track.
            if (b[p] & 0x80)
                status = b[p++];
            if (status == 0xFF) {
                need(1);
                int type = b[p++];
                std::size_t len = varlen();
                need(len);
                if (type == 0x2F) {
                    f.track_ends.push_back(tick);
                    ended = true;
                } else if (type == 0x51 && len == 3) {
                    // The tempo is a 3-byte number, so 07 A1 20 is 500000 microseconds per
                    // quarter.
                    f.tempos.emplace_back(tick, (b[p] << 16) | (b[p + 1] << 8) | b[p + 2]);
                } else if (type == 0x58 && len >= 2) {
                    f.meter_beats = b[p];
                    // The lower number of the time signature is stored as a power of two: 3 means
                    // 8, as in 6/8.
                    f.meter_unit = 1 << b[p + 1];
                }
                p += len;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                std::size_t len = varlen();
                need(len);
                p += len;
                continue;
            }
            int kind = status & 0xF0;
            int channel = (status & 0x0F) + 1;
            // Program change and channel pressure carry one data byte, the other channel messages
            // two. A wrong size here would put every later event of the track out of step.
            int size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            need(static_cast<std::size_t>(size));
            int d1 = b[p], d2 = size > 1 ? b[p + 1] : 0;
            p += static_cast<std::size_t>(size);
            // A note-on with velocity 0 is a note-off by the MIDI standard, so it falls through to
            // the next branch.
            if (kind == 0x90 && d2 > 0) {
                ++f.notes;
                ++sounding[{channel, d1}];
                f.keys[channel].insert(d1);
                if (!f.first_note.count(channel))
                    f.first_note[channel] = tick;
            } else if (kind == 0x80 || kind == 0x90) {
                // A note-off without an open note must not push the count below 0, or it would
                // hide a later note that never stops.
                if (sounding[{channel, d1}] > 0)
                    --sounding[{channel, d1}];
                f.last_note_off = std::max(f.last_note_off, tick);
            } else if (kind == 0xC0) {
                f.programs[channel].insert(d1);
                if (!f.first_program.count(channel))
                    f.first_program[channel] = tick;
            }
        }
        if (!ended)
            throw std::runtime_error("track without end-of-track");
        // Goes to the next chunk by the stated length, whatever bytes follow the end-of-track
        // event.
        p = end;
    }
    for (const auto& [key, open] : sounding)
        f.hanging_notes += open;
    return f;
}

TEST_F(AudioData, TunesLoadAndLastTheIntendedTime)
{
    struct Case {
        const char* file;
        double min_seconds, max_seconds;
    } cases[] = {
        {"zorko.mid", 60.0, 150.0},
        {"end.mid", 3.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MIDI* m = load_midi((data_dir / c.file).string().c_str());
        // Allegro only has to accept the file. The lengths and notes are measured by read_midi, so
        // a wrong tune is noticed even if Allegro loads it.
        ASSERT_NE(m, nullptr);
        destroy_midi(m);
        MidiFacts f = read_midi(data_dir / c.file);
        double seconds = f.seconds(f.end());
        EXPECT_GE(seconds, c.min_seconds);
        EXPECT_LE(seconds, c.max_seconds);
        EXPECT_EQ(f.hanging_notes, 0);
        EXPECT_LE(f.last_note_off, f.end());
        // Every melodic part chooses its instrument before it plays.
        for (const auto& [channel, tick] : f.first_note)
            if (channel != 10) {
                // The assertion is needed before the lookup: operator[] would add a missing
                // channel with tick 0, and the comparison below would then pass. Channel 10 is
                // left out because it holds drums, which are chosen by key.
                ASSERT_TRUE(f.first_program.count(channel)) << "channel " << channel;
                EXPECT_LE(f.first_program[channel], tick) << "channel " << channel;
            }
    }
}

TEST_F(AudioData, MatchTuneHasMelodyBassAndDrumsAndLoopsOnABarLine)
{
    MidiFacts f = read_midi(data_dir / "zorko.mid");
    // Stops here on a zero division, as the bar length computed from it is used as a divisor
    // below.
    ASSERT_GT(f.division, 0);
    EXPECT_TRUE(f.keys.count(10) && !f.keys[10].empty()) << "no drums on channel 10";
    int melodic = 0;
    bool low_part = false;
    for (const auto& [channel, keys] : f.keys)
        if (channel != 10) {
            // The set is ordered, so its first element is the lowest key. It cannot be empty,
            // because a channel gets its entry together with its first note.
            ++melodic;
            low_part = low_part || *keys.begin() < 48;  // a bass line below C3
        }
    EXPECT_GE(melodic, 2);
    EXPECT_TRUE(low_part);

    // Every track ends together, exactly on a bar line, and the last note
    // stops by then: the loop restarts without a gap or a hanging note.
    const long bar = 4L * f.division * f.meter_beats / f.meter_unit;
    for (long end : f.track_ends)
        EXPECT_EQ(end, f.end());
    // With 480 ticks per quarter a 4/4 bar has 4 * 480 * 4 / 4 = 1920 ticks, so an end at 19200
    // passes and one at 19300 does not.
    EXPECT_EQ(f.end() % bar, 0);
    EXPECT_EQ(f.hanging_notes, 0);
    // No silent stretch at the end: something is still playing in the last beat.
    EXPECT_GT(f.last_note_off, f.end() - f.division);
}

struct PatchIndex {
    std::set<int> programs, drums;
};

// Reads just the numbers at the start of the lines below each bank or drumset heading. A file that
// cannot be opened gives two empty sets.
PatchIndex read_patch_index(const fs::path& path)
{
    PatchIndex idx;
    std::ifstream in(path);
    std::string line;
    std::set<int>* section = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#')
            continue;
        if (first == "bank" || first == "drumset") {
            int n = -1;
            words >> n;
            // Only bank 0 and drumset 0 count. Any other heading clears the section, so the
            // entries below it are ignored until the next wanted heading. A heading with nothing
            // after it leaves n at -1 and is ignored in the same way.
            section = n != 0 ? nullptr : first == "bank" ? &idx.programs : &idx.drums;
        } else if (section && std::isdigit(static_cast<unsigned char>(first[0]))) {
            section->insert(std::stoi(first));
        }
    }
    return idx;
}

TEST_F(AudioData, TunesUseOnlyInstrumentsAndDrumsOfThePatchSet)
{
    const std::string cfg = FREEPATS_CFG;
    if (cfg.empty())
        GTEST_SKIP() << "freepats.cfg not found at configure time";
    PatchIndex idx = read_patch_index(cfg);
    // An unreadable or differently laid out index stops the test here instead of blaming every
    // instrument in the tunes.
    ASSERT_FALSE(idx.programs.empty());
    ASSERT_FALSE(idx.drums.empty());
    for (const char* file : {"zorko.mid", "end.mid"}) {
        SCOPED_TRACE(file);
        MidiFacts f = read_midi(data_dir / file);
        for (const auto& [channel, programs] : f.programs) {
            if (channel == 10)
                continue;
            for (int p : programs)
                EXPECT_TRUE(idx.programs.count(p)) << "program " << p << " on channel " << channel;
        }
        // For a tune without drums operator[] yields an empty set, and the loop does nothing.
        for (int key : f.keys[10])
            EXPECT_TRUE(idx.drums.count(key)) << "drum key " << key;
    }
}

// ---- The generator ---------------------------------------------------------

TEST_F(AudioData, GeneratorWritesTheSameBytesEveryRun)
{
    // Separate directories keep the second run from finding the files of the first.
    TempDir first, second;
    ASSERT_EQ(run_generator({first.path().string()}), 0);
    ASSERT_EQ(run_generator({second.path().string()}), 0);
    for (const std::string& name : all_files) {
        SCOPED_TRACE(name);
        auto a = file_bytes(first.path() / name);
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        ASSERT_FALSE(a.empty());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both files.
        EXPECT_TRUE(a == file_bytes(second.path() / name));
        EXPECT_TRUE(a == file_bytes(data_dir / name)) << "the build's copy is stale";
    }
}

// A tune that would play wrongly is refused, and nothing is written for it.
TEST_F(AudioData, GeneratorRefusesFaultyTunes)
{
    const std::string cfg = FREEPATS_CFG;
    const std::string sounds = "sound beep\n length 0.1\n layer\n  pitch 440\n";
    // This track plays a pattern named p, so a case that uses it has to define p first. The case
    // of different lengths gives p two bars against the single bar of grid g.
    const std::string piano = "track a\n channel 1\n program 0\n play p\nend\n";
    const std::string drums = "drum kick 36\ngrid g 4\n kick x...\nend\ntrack d\n channel 10\n play g\nend\n";
    // Only one case is playable. It shows that the shared pieces are accepted, so the refusals
    // come from the fault each other case adds. Those marked needs_patch_index make sense only
    // when the generator is given the index to check against.
    struct Case {
        const char* what;
        std::string tune;
        bool refused;
        bool needs_patch_index;
    } cases[] = {
        {"playable", "pattern p\n C4/1\nend\n" + piano + drums, false, true},
        {"program the patch set lacks", "pattern p\n C4/1\nend\ntrack a\n channel 1\n program 3\n play p\nend\n",
         true, true},
        {"drum key the patch set lacks",
         "drum odd 90\ngrid g 4\n odd x...\nend\ntrack d\n channel 10\n play g\nend\n", true, true},
        {"tracks of different lengths", "pattern p\n C4/1 | C4/1\nend\n" + piano + drums, true, false},
        {"bar line off the bar", "pattern p\n C4/2 | C4/2 C4/1\nend\n" + piano, true, false},
        {"pattern not whole bars", "pattern p\n C4/2.\nend\n" + piano, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_patch_index && cfg.empty())
            continue;
        TempDir source, out;
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the generator starts. The next line relies on the same.
        std::ofstream(source.path() / "sounds.txt") << sounds;
        std::ofstream(source.path() / "t.tune") << c.tune;
        std::vector<std::string> args = {"--source", source.path().string()};
        if (!cfg.empty())
            args.insert(args.end(), {"--patches", cfg});
        args.push_back(out.path().string());
        // A refusal has to be exit status 1 exactly. A crash or a generator that cannot be started
        // gives another value and fails the case.
        EXPECT_EQ(run_generator(args), c.refused ? 1 : 0);
        // Checks both directions: a playable tune must leave t.mid, and a refused one must not
        // leave even a partial file.
        EXPECT_EQ(fs::exists(out.path() / "t.mid"), !c.refused);
    }
}

}  // namespace
