// gen_audio: makes the game's sound effects (WAV) and tunes (MIDI) from
// the text sources beside this file.
//
//   gen_audio [--source DIR] [--patches INDEX] OUT_DIR
//
// sounds.txt gives every sound effect, one "sound NAME" block each, written
// as NAME.wav; every NAME.tune is written as NAME.mid. With --patches, the
// tunes must use only the instruments and drum keys that the TiMidity-style
// patch index lists (the patch set that plays our music), or nothing is
// written and the exit status is 1.

#include "instruments.h"
#include "synth.h"
#include "text.h"
#include "tune.h"
#include "wav.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef ZORKO_AUDIO_SOURCE_DIR
#define ZORKO_AUDIO_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw audio::SourceError(path.string() + ": cannot write");
}

std::string list(const std::set<int>& values)
{
    std::string s;
    for (int v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

int usage()
{
    std::fprintf(stderr, "usage: gen_audio [--source DIR] [--patches INDEX] OUT_DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path source = ZORKO_AUDIO_SOURCE_DIR;
    std::optional<fs::path> patches;
    std::optional<fs::path> out_dir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--source" || arg == "--patches") && i + 1 < argc)
            (arg == "--source" ? source : patches.emplace()) = argv[++i];
        else if (!arg.starts_with("-") && !out_dir)
            out_dir = arg;
        else
            return usage();
    }
    if (!out_dir)
        return usage();

    try {
        // Read and check everything before writing anything.
        auto sounds = audio::read_sounds((source / "sounds.txt").string());
        std::vector<fs::path> tune_files;
        for (const auto& entry : fs::directory_iterator(source))
            if (entry.is_regular_file() && entry.path().extension() == ".tune")
                tune_files.push_back(entry.path());
        std::sort(tune_files.begin(), tune_files.end());
        std::vector<std::pair<std::string, audio::Tune>> tunes;
        for (const fs::path& f : tune_files)
            tunes.emplace_back(f.stem().string(), audio::read_tune(f.string()));

        if (patches) {
            audio::Instruments set = audio::read_instruments(patches->string());
            bool ok = true;
            for (const auto& [name, tune] : tunes) {
                for (int p : tune.programs())
                    if (!set.programs.count(p)) {
                        std::fprintf(stderr, "gen_audio: %s.tune uses program %d, which %s lacks\n", name.c_str(), p,
                                     patches->string().c_str());
                        ok = false;
                    }
                for (int d : tune.drum_notes())
                    if (!set.drums.count(d)) {
                        std::fprintf(stderr, "gen_audio: %s.tune uses drum key %d, which %s lacks\n", name.c_str(), d,
                                     patches->string().c_str());
                        ok = false;
                    }
            }
            if (!ok)
                return 1;
        }

        fs::create_directories(*out_dir);
        for (const audio::Sound& s : sounds) {
            auto samples = audio::render(s);
            write_file(*out_dir / (s.name + ".wav"), audio::wav_bytes(samples, s.rate));
            std::printf("%s.wav: %.3f s\n", s.name.c_str(), static_cast<double>(samples.size()) / s.rate);
        }
        for (const auto& [name, tune] : tunes) {
            write_file(*out_dir / (name + ".mid"), audio::midi_bytes(tune));
            std::printf("%s.mid: %.2f s, %ld bars, programs [%s], drum keys [%s]\n", name.c_str(),
                        tune.seconds_at(tune.length), tune.length / tune.bar_ticks(), list(tune.programs()).c_str(),
                        list(tune.drum_notes()).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_audio: %s\n", e.what());
        return 1;
    }
    return 0;
}
