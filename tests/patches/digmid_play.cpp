// digmid_play: plays a short tune through Allegro's DIGMID synthesiser and
// measures what the sound device received. Meant to run inside the
// recording set-up of record-env.sh, which sends ALSA's output to a WAV.
//
//   digmid_play <recording.wav> covered|uncovered|TUNE.mid [patch index]
//
// Without a patch index the library looks for one itself, as it does for
// the game: build this program beside the game's executable and it finds
// the same default.cfg.
// "covered" plays instruments and drums that freepats has and expects sound;
// "uncovered" plays only ones it lacks and expects silence, which shows that
// the sound of the first case really comes from the patches. A .mid file
// is played from its start and expected to sound.
// Exit status: 0 pass, 1 fail, 77 skipped (no patch index).
#include "midi_writer.h"

#include <allegro.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

midi_writer::Bytes covered_tune() {
    midi_writer::Track melody, drums;
    melody.program(0, 0, 0);  // acoustic grand piano
    melody.program(0, 1, 73); // flute
    const int keys[] = {60, 64, 67, 72, 67, 64};
    for (int k : keys) melody.note(0, 0, k, 48).note(0, 1, k + 12, 48);
    for (int i = 0; i < 6; ++i) drums.note(0, 9, i % 2 ? 38 : 36, 24).note(0, 9, 42, 24);
    return midi_writer::file({melody, drums});
}

midi_writer::Bytes uncovered_tune() {
    midi_writer::Track melody, drums;
    melody.program(0, 0, 3);  // honky-tonk piano: not in freepats
    const int keys[] = {60, 64, 67, 72, 67, 64};
    for (int k : keys) melody.note(0, 0, k, 48);
    for (int i = 0; i < 12; ++i) drums.note(0, 9, 90, 24);  // no drum on note 90
    return midi_writer::file({melody, drums});
}

struct Level {
    double seconds = 0;
    double rms = 0;  // 0..1 of full scale
    int peak = 0;
};

// Reads a 16-bit PCM WAV. The sizes in the header are not trusted: the data
// chunk is taken to run to the end of the file.
bool measure(const fs::path& wav, Level& level) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return false;
    auto u16 = [&](std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | u16(at + 2) << 16); };
    unsigned channels = 0, rate = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint32_t len = u32(at + 4);
        if (!std::memcmp(b.data() + at, "fmt ", 4) && at + 24 <= b.size()) {
            channels = u16(at + 10);
            rate = u32(at + 12);
            bits = u16(at + 22);
        } else if (!std::memcmp(b.data() + at, "data", 4)) {
            if (bits != 16 || channels == 0 || rate == 0) return false;
            double sum = 0;
            std::size_t n = 0;
            for (std::size_t i = at + 8; i + 1 < b.size(); i += 2, ++n) {
                const int s = std::int16_t(u16(i));
                sum += double(s) * s;
                level.peak = std::max(level.peak, std::abs(s));
            }
            level.seconds = double(n) / channels / rate;
            level.rms = n ? std::sqrt(sum / double(n)) / 32768.0 : 0;
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc >= 3 ? argv[2] : "";
    const bool given_tune = fs::path(what).extension() == ".mid";
    if (argc < 3 || argc > 4 || (what != "covered" && what != "uncovered" && !given_tune)) {
        std::fprintf(stderr, "usage: digmid_play <recording.wav> covered|uncovered|TUNE.mid [patch index]\n");
        return 1;
    }
    const fs::path wav = argv[1];
    const bool covered = what != "uncovered";
    const bool own_lookup = argc == 3;
    std::error_code ec;
    const fs::path index = own_lookup ? fs::read_symlink("/proc/self/exe", ec).parent_path() / "default.cfg"
                                      : fs::absolute(argv[3]);
    if (!fs::exists(index)) {
        std::printf("digmid_play: no patch index at %s: skipped\n", index.c_str());
        return 77;
    }
    fs::path tune = what;
    if (!given_tune) {
        tune = fs::path(wav).replace_extension(".mid");
        midi_writer::save(tune, covered ? covered_tune() : uncovered_tune());
    }

    if (allegro_init() != 0) {
        std::fprintf(stderr, "digmid_play: Allegro does not start: %s\n", allegro_error);
        return 1;
    }
    install_timer();
    if (!own_lookup) set_config_string("sound", "patches", index.c_str());
    if (install_sound(DIGI_AUTODETECT, MIDI_DIGMID, nullptr) != 0) {
        std::fprintf(stderr, "digmid_play: no sound with DIGMID: %s\n", allegro_error);
        return 1;
    }
    std::printf("digmid_play: %s, %s\n", digi_driver->name, midi_driver->name);
    MIDI* midi = load_midi(tune.c_str());
    if (!midi) {
        std::fprintf(stderr, "digmid_play: load_midi fails on %s\n", tune.c_str());
        return 1;
    }
    play_midi(midi, FALSE);
    rest(2000);
    stop_midi();
    remove_sound();  // closes the device: the recording is complete
    destroy_midi(midi);

    Level level;
    if (!measure(wav, level)) {
        std::fprintf(stderr, "digmid_play: no 16-bit WAV recording at %s\n", wav.c_str());
        return 1;
    }
    std::printf("digmid_play: %s tune: %.2f s recorded, RMS %.4f, peak %d\n", what.c_str(),
                level.seconds, level.rms, level.peak);
    const bool pass = covered ? level.rms > 0.005 : level.peak == 0;
    if (!pass)
        std::fprintf(stderr, "digmid_play: expected %s\n",
                     covered ? "sound" : "silence (instruments without patches)");
    return pass ? 0 : 1;
}
