// Tests of the patch-index converter, the DIGMID index reader and the MIDI
// scanner.
//
//   patchset_test [timidity.cfg of an installed freepats]
//
// With the optional argument it also converts the real patch set.
#include "midi_writer.h"
#include "patchset.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using midi_writer::Track;

namespace {

// Running total for the whole program, raised by CHECK and by the table loops. It is never reset:
// main compares its value before and after each test to tell whether that test failed.
int failures = 0;

// Records a failure and carries on, so one run shows each broken check in a test. The do/while(0)
// wrapper makes the macro a single statement, which lets it stand as the body of an unbraced for
// or if.
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::cerr << "  " << __FILE__ << ":" << __LINE__ << ": CHECK(" #cond ")\n"; \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

// A scratch folder, removed at the end of the test.
struct Scratch {
    fs::path dir;
    Scratch() {
        // The six X characters are a placeholder that mkdtemp overwrites in place, so the path is
        // copied into a writable string first. dir is set only once the folder exists.
        char tmpl[] = "patchset_test.XXXXXX";
        const fs::path base = fs::temp_directory_path() / tmpl;
        std::string s = base.string();
        if (!mkdtemp(s.data())) throw std::runtime_error("mkdtemp failed");
        dir = s;
    }
    // Deletes the folder with its contents, so paths returned by touch and write are only good
    // while the Scratch object lives.
    ~Scratch() { fs::remove_all(dir); }
    fs::path touch(const fs::path& rel) const {
        fs::create_directories((dir / rel).parent_path());
        // The temporary stream closes at the end of this statement, so the contents are written
        // out before the path is handed back.
        std::ofstream(dir / rel) << "GF1PATCH110";
        return dir / rel;
    }
    fs::path write(const fs::path& rel, const std::string& text) const {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel) << text;
        return dir / rel;
    }
};

// --- TiMidity index -> patch set ---------------------------------------

void test_timidity_conversion() {
    Scratch s;
    // The two piano files share one relative name under different folders, so the converted path
    // shows which "dir" line won.
    const fs::path older = s.touch("old/Tone/000_Piano.pat");
    const fs::path newer = s.touch("new/Tone/000_Piano.pat");
    const fs::path flute = s.touch("old/Tone/073_Flute.pat");
    // No "dir" line names the cfg folder, so this file can only be found by looking relative to
    // the index itself.
    const fs::path kick = s.touch("cfg/Drum/035_Kick.pat");
    const fs::path abs_snare = s.touch("elsewhere/snare.pat");
    const fs::path extless = s.touch("old/Tone/noext.pat");
    const fs::path bank1 = s.touch("old/Tone/bank1.pat");
    const fs::path inc_organ = s.touch("old/Tone/019_Organ.pat");
    // The sourced file selects its own bank, and it is read after progbase has gone back to 0, so
    // its 19 stays program 19.
    s.write("cfg/more.cfg", "bank 0\n19 Tone/019_Organ.pat\n");
    // The index is built at run time because the scratch folder's name differs on each run. Line
    // order matters: "progbase 1" covers only the 11 that follows it, giving 11 - 1 = program 10,
    // and "bank 0" is selected again first so that entry is not ignored with bank 1.
    const fs::path cfg = s.write("cfg/timidity.cfg",
                                 "# a comment\n"
                                 "dir " + (s.dir / "old").string() + "\n"
                                 "dir " + (s.dir / "new").string() + "  # searched first\n"
                                 "drumset 0\n"
                                 " 35\tDrum/035_Kick.pat amp=100\n"
                                 " 38\t" + abs_snare.string() + "\n"
                                 " 40\tDrum/missing.pat\n"
                                 "bank 0\n"
                                 " 0\tTone/000_Piano.pat amp=120 pan=center\n"
                                 " 73\tTone/073_Flute.pat\n"
                                 " 5\tTone/noext\n"
                                 " 128\tTone/000_Piano.pat\n"
                                 "bank 1\n"
                                 " 7\tTone/bank1.pat\n"
                                 "drumset 1\n"
                                 " 36\tDrum/035_Kick.pat\n"
                                 "bank 0\n"
                                 "progbase 1\n"
                                 " 11\tTone/073_Flute.pat\n"
                                 "progbase 0\n"
                                 "soundfont whatever.sf2\n"
                                 "source more.cfg\n");
    const patches::Conversion c = patches::read_timidity_index(cfg);
    const patches::PatchSet& set = c.set;

    // got refers into the conversion result, so c must outlive the table. An empty want means the
    // slot must hold no path.
    struct Expect {
        const char* what;
        const fs::path& got;
        fs::path want;
    };
    const Expect table[] = {
        {"later dir wins", set.melodic[0], newer},
        {"program kept 0-based", set.melodic[73], flute},
        {"extension added", set.melodic[5], extless},
        {"progbase shifts numbers", set.melodic[10], flute},
        {"sourced file read", set.melodic[19], inc_organ},
        {"bank 1 ignored", set.melodic[7], {}},
        {"drum relative to cfg folder", set.drums[35], kick},
        {"absolute drum path", set.drums[38], abs_snare},
        {"missing patch left out", set.drums[40], {}},
        {"drum set 1 ignored", set.drums[36], {}},
    };
    for (const Expect& e : table) {
        if (e.got != e.want) {
            std::cerr << "  " << e.what << ": got '" << e.got.string() << "', want '"
                      << e.want.string() << "'\n";
            ++failures;
        }
    }
    // The five are programs 0, 5, 10, 19 and 73; the flute counts twice because two programs use
    // it. The count also catches stray entries in slots the table does not look at.
    CHECK(set.melodic_count() == 5);
    // Notes 35 and 38; the missing 40 and the entry from drum set 1 must not add to it.
    CHECK(set.drum_count() == 2);
    (void)bank1;
    // The missing patch and the out-of-range program are reported.
    CHECK(c.warnings.size() == 2);

    // An index that cannot be opened must raise runtime_error rather than give an empty set. An
    // exception of another type passes this handler and is counted as a failure in main.
    bool threw = false;
    try {
        patches::read_timidity_index(s.dir / "nothing.cfg");
    } catch (const std::runtime_error&) {
        threw = true;
    }
    CHECK(threw);
}

// --- DIGMID index text --------------------------------------------------

void test_digmid_index_round_trip() {
    Scratch s;
    patches::PatchSet set;
    // Programs 0 and 127 are the two ends of the range, so an off-by-one in the shift to 1-based
    // numbers shows at either end.
    set.melodic[0] = s.touch("piano.pat");
    set.melodic[127] = s.touch("gunshot.pat");
    set.drums[35] = s.touch("kick.pat");
    set.drums[81] = s.touch("triangle.pat");

    std::ostringstream out;
    patches::write_digmid_index(out, set, "two lines\nof comment");
    const std::string text = out.str();

    // The exact lines DIGMID needs: 1-based programs, the drum block with
    // note numbers, and nothing after the block.
    const std::string must[] = {
        "# two lines\n# of comment\n",
        "\n1 " + set.melodic[0].string() + "\n",
        "\n128 " + set.melodic[127].string() + "\n",
        "\n129-256 begin_multipatch default blank\n35 " + set.drums[35].string() + "\n",
        "\n81 " + set.drums[81].string() + "\nend_multipatch\n",
    };
    // The leading newline in the entries ties each number to the start of a line; without it "1 "
    // would also match inside "81 ". The block entry has note 35 directly after the opening line,
    // so unused notes must not be written.
    for (const std::string& m : must) {
        if (text.find(m) == std::string::npos) {
            std::cerr << "  index lacks:\n" << m << "in:\n" << text;
            ++failures;
        }
    }
    CHECK(text.ends_with("end_multipatch\n"));

    std::istringstream in(text);
    const patches::PatchSet back = patches::read_digmid_index(in, s.dir);
    // Compares whole tables, so a patch that came back in the wrong slot fails as well as one that
    // was lost.
    CHECK(back.melodic == set.melodic);
    CHECK(back.drums == set.drums);

    // Relative names are taken from the index's folder, ".pat" is implied.
    std::istringstream rel("# x\n1 sub/piano\n129-256 begin_multipatch default blank\n36 kick.pat\nend_multipatch\n");
    // sub/piano.pat is never created, so this also requires the reader to accept names of files
    // that do not exist.
    const patches::PatchSet r = patches::read_digmid_index(rel, s.dir);
    CHECK(r.melodic[0] == s.dir / "sub/piano.pat");
    CHECK(r.drums[36] == s.dir / "kick.pat");

    // Numbers DIGMID would misread.
    for (const char* bad : {"0 piano.pat\n", "129 piano.pat\n", "3\n",
                            "129-256 begin_multipatch default blank\n128 x.pat\n"}) {
        // The first two lines sit just outside the valid 1 to 128, the third has a number but no
        // file name, and the last has a drum note one past 127.
        std::istringstream b(bad);
        bool threw = false;
        try {
            patches::read_digmid_index(b, s.dir);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        if (!threw) {
            std::cerr << "  accepted bad index line: " << bad;
            ++failures;
        }
    }
}

// --- MIDI scanning ------------------------------------------------------

void test_scan_midi() {
    using Bytes = midi_writer::Bytes;
    // Expected programs are 0-based, as in the MIDI bytes, and count only if a note sounds on
    // their channel.
    struct Case {
        const char* what;
        Bytes midi;
        std::set<int> programs;
        std::set<int> drums;
    };
    std::vector<Case> cases;

    cases.push_back({"no program change plays program 0",
                     midi_writer::file({Track().note(0, 2, 60, 10)}, 0), {0}, {}});
    // The program change and the note are in different tracks, so the scanner has to merge tracks
    // by time and keep the program per channel across them.
    cases.push_back({"program set in another track (format 1)",
                     midi_writer::file({Track().program(0, 3, 33),
                                        Track().note(10, 3, 40, 10)}),
                     {33}, {}});
    // At tick 0 the first track's note sounds before the second track's change, so it plays
    // program 0. The note 10 ticks later plays 33.
    cases.push_back({"same tick: earlier track first, as Allegro plays it",
                     midi_writer::file({Track().note(0, 3, 60, 10),
                                        Track().program(0, 3, 33).note(10, 3, 40, 10)}),
                     {0, 33}, {}});
    cases.push_back({"program change after notes: both programs",
                     midi_writer::file({Track().note(0, 0, 60, 10).program(0, 0, 73).note(0, 0, 62, 10)}),
                     {0, 73}, {}});
    cases.push_back({"program set but never played",
                     midi_writer::file({Track().program(0, 0, 5).program(0, 1, 6).note(0, 1, 60, 5)}),
                     {6}, {}});
    // Channel numbers are 0-based in the status byte, so channel 10 is written as 9.
    cases.push_back({"channel 10 notes are drums, its program ignored",
                     midi_writer::file({Track().program(0, 9, 25).note(0, 9, 36, 5).note(0, 9, 42, 5)}),
                     {}, {36, 42}});
    // The bytes 64, 90 reuse status 0x91. A note-on with velocity 0 is a release, so the last
    // event must not add drum note 49.
    cases.push_back({"running status and velocity-0 note-offs",
                     midi_writer::file({Track()
                                            .at(0, {0xc1, 48})
                                            .at(0, {0x91, 60, 90})
                                            .at(5, {64, 90})  // running status: another note-on
                                            .at(5, {60, 0})   // note-off as velocity 0
                                            .at(0, {64, 0})
                                            .at(0, {0x99, 49, 0})}),  // a drum note-off only
                     {48}, {}});
    // Program change and channel pressure carry one data byte, the controller and pitch bend two,
    // while meta and sysex state their length. A wrong length would throw off the reading of
    // everything after it, including the final program 80.
    cases.push_back({"meta, sysex and other channel messages skipped",
                     midi_writer::file({Track()
                                            .at(0, {0xff, 0x51, 3, 0x07, 0xa1, 0x20})  // tempo
                                            .at(0, {0xff, 0x03, 4, 'b', 'a', 's', 's'})
                                            .at(0, {0xf0, 3, 0x7e, 0x7f, 0xf7})
                                            .at(0, {0xb0, 7, 100})   // controller
                                            .at(0, {0xe0, 0, 64})    // pitch bend
                                            .at(0, {0xd0, 40})       // channel pressure
                                            .at(0, {0xc0, 80})
                                            .note(0, 0, 60, 5)}),
                     {80}, {}});
    {
        // Unknown chunks between tracks are skipped.
        Bytes m = midi_writer::file({Track().program(0, 0, 24).note(0, 0, 60, 5)});
        // A four-letter name, a big-endian length of 2 and two data bytes. The header chunk takes
        // 8 + 6 = 14 bytes, so inserting at offset 14 puts this ahead of the track.
        const Bytes junk{'X', 'T', 'R', 'A', 0, 0, 0, 2, 1, 2};
        m.insert(m.begin() + 14, junk.begin(), junk.end());
        cases.push_back({"unknown chunk skipped", m, {24}, {}});
    }

    for (const Case& c : cases) {
        // Catching inside the loop keeps one throwing case from hiding the results of those after
        // it.
        try {
            const patches::TuneNeeds n = patches::scan_midi(c.midi);
            if (n.programs != c.programs || n.drum_notes != c.drums) {
                std::cerr << "  " << c.what << ": wrong programs or drum notes\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << "  " << c.what << ": threw " << e.what() << '\n';
            ++failures;
        }
    }

    const Bytes good = midi_writer::file({Track().note(0, 0, 60, 5)});
    struct Bad {
        const char* what;
        Bytes midi;
    };
    // good is 34 bytes long: 14 of header, 8 of track header and a 12-byte body. Cutting 6 leaves
    // half the body the track header promises. Bytes 9 and 11 are the low bytes of the format and
    // the track count; the lambdas change copies, so good stays intact.
    std::vector<Bad> bad{
        {"not MIDI", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
        {"truncated", Bytes(good.begin(), good.end() - 6)},
        {"format 2", [&] { Bytes b = good; b[9] = 2; return b; }()},
        {"data byte without status", midi_writer::file({Track().at(0, {60, 100})})},
        {"track count too high", [&] { Bytes b = good; b[11] = 2; return b; }()},
    };
    for (const Bad& b : bad) {
        bool threw = false;
        try {
            patches::scan_midi(b.midi);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        if (!threw) {
            std::cerr << "  " << b.what << ": accepted\n";
            ++failures;
        }
    }
}

// --- coverage -----------------------------------------------------------

void test_missing_patches() {
    Scratch s;
    patches::PatchSet set;
    set.melodic[0] = s.touch("piano.pat");
    // The slot is filled but the file is never created, so a path alone must not count as
    // coverage.
    set.melodic[33] = s.dir / "deleted.pat";
    set.drums[36] = s.touch("kick.pat");

    patches::TuneNeeds covered{{0}, {36}};
    CHECK(patches::missing_patches(set, covered).empty());

    // Programs 33 and 80 and drum note 38 should be reported, while program 0 and note 36 have
    // files: three in all.
    patches::TuneNeeds needs{{0, 33, 80}, {36, 38}};
    const auto missing = patches::missing_patches(set, needs);
    CHECK(missing.size() == 3);
    // Joining the messages lets the checks below search for text without depending on the order of
    // the list.
    const std::string all = [&] {
        std::string a;
        for (const auto& m : missing) a += m + "\n";
        return a;
    }();
    CHECK(all.find("program 34 (0-based 33)") != std::string::npos);
    CHECK(all.find("program 81 (0-based 80): no patch") != std::string::npos);
    CHECK(all.find("drum note 38: no patch") != std::string::npos);
}

// --- the installed patch set ----------------------------------------------

void test_real_freepats(const fs::path& cfg) {
    const patches::Conversion c = patches::read_timidity_index(cfg);
    // Printed before the check, because CHECK would show only that the list was not empty.
    for (const std::string& w : c.warnings) std::cerr << "  warning: " << w << '\n';
    // freepats has 72 melodic programs and 56 drum notes, all of them files.
    CHECK(c.warnings.empty());
    // The limits sit a little under the known counts, so a slightly smaller set still passes but a
    // conversion that loses much of it does not.
    CHECK(c.set.melodic_count() >= 70);
    CHECK(c.set.drum_count() >= 50);
    CHECK(!c.set.melodic[0].empty());  // program 0 plays when a tune sets none
    // Unused slots may be empty; a filled one must be an absolute path to an existing file.
    for (const auto* table : {&c.set.melodic, &c.set.drums})
        for (const fs::path& p : *table) CHECK(p.empty() || (p.is_absolute() && fs::is_regular_file(p)));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<const char*, std::function<void()>>> tests{
        {"timidity conversion", test_timidity_conversion},
        {"digmid index round trip", test_digmid_index_round_trip},
        {"scan midi", test_scan_midi},
        {"missing patches", test_missing_patches},
    };
    // The lambda captures argv by reference, which holds because the tests run before main
    // returns.
    if (argc > 1) tests.emplace_back("real freepats", [&] { test_real_freepats(argv[1]); });

    int passed = 0, failed = 0;
    for (const auto& [name, run] : tests) {
        // A test passes if the total has not moved since this point, so earlier failures do not
        // count against it.
        const int before = failures;
        try {
            run();
        } catch (const std::exception& e) {
            std::cerr << "  threw " << e.what() << '\n';
            // An escaped exception counts as one failure, and the loop goes on to the next test.
            ++failures;
        }
        const bool ok = failures == before;
        std::cout << (ok ? "PASS " : "FAIL ") << name << '\n';
        (ok ? passed : failed)++;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    // The exit status depends on failed tests, not on the number of failed checks.
    return failed == 0 ? 0 : 1;
}
