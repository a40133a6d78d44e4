// patch_coverage: checks that a DIGMID patch index has a patch for every
// program and drum note that the given MIDI tunes play.
//
//   patch_coverage <default.cfg> <tune.mid>...
//
// Exit status: 0 if everything is covered, 1 if something is missing or a
// file is unreadable, 77 (a skipped test for ctest) if the index does not
// exist, which is the case when the build found no patch set.
#include "patchset.h"

#include <exception>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: patch_coverage <default.cfg> <tune.mid>...\n";
        return 1;
    }
    const fs::path index = argv[1];
    if (!fs::exists(index)) {
        std::cout << "patch_coverage: no patch index at " << index.string()
                  << " (freepats not installed?): skipped\n";
        return 77;
    }
    try {
        const patches::PatchSet set = patches::read_digmid_index(index);
        int faults = 0;
        for (int i = 2; i < argc; ++i) {
            const patches::TuneNeeds needs = patches::scan_midi_file(argv[i]);
            const auto missing = patches::missing_patches(set, needs);
            std::cout << argv[i] << ": " << needs.programs.size() << " programs, "
                      << needs.drum_notes.size() << " drum notes, " << missing.size() << " missing\n";
            for (const std::string& m : missing) std::cout << "  " << m << '\n';
            faults += static_cast<int>(missing.size());
        }
        return faults == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "patch_coverage: " << e.what() << '\n';
        return 1;
    }
}
