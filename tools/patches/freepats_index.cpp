// freepats_index: converts a TiMidity-style patch index (Debian's freepats.cfg)
// into the "default.cfg" index that Allegro's DIGMID synthesiser reads.
//
//   freepats_index <timidity.cfg> <default.cfg>
//
// Exit status: 0 on success, 1 if the index cannot be read or written or
// names no usable patch.
#include "patchset.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: freepats_index <timidity.cfg> <default.cfg>\n";
        return 1;
    }
    const fs::path source = argv[1];
    const fs::path target = argv[2];
    try {
        const patches::Conversion conv = patches::read_timidity_index(source);
        for (const std::string& w : conv.warnings) std::cerr << "freepats_index: warning: " << w << '\n';
        if (conv.set.melodic_count() == 0 && conv.set.drum_count() == 0) {
            std::cerr << "freepats_index: " << source.string() << " names no patch that exists\n";
            return 1;
        }
        // Write beside the target and rename, so a failed run never leaves a
        // half-written index where the game would find it.
        const fs::path tmp = fs::path(target) += ".tmp";
        {
            std::ofstream out(tmp);
            patches::write_digmid_index(
                out, conv.set,
                "Patch index for Allegro's DIGMID synthesiser, converted from\n" +
                    fs::absolute(source).lexically_normal().string() + " by freepats_index.");
            out.close();
            if (!out) throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, target);
        std::cout << "freepats_index: " << target.string() << ": " << conv.set.melodic_count()
                  << " melodic programs, " << conv.set.drum_count() << " drum notes\n";
    } catch (const std::exception& e) {
        std::cerr << "freepats_index: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
