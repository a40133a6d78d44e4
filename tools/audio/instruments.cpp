/*
 * Collects the numbers listed under bank 0 and drumset 0 of a patch index and ignores its other
 * sections.
 */
#include "instruments.h"

#include "text.h"

namespace audio {

Instruments read_instruments(const std::string& path)
{
    Instruments set;
    enum { other, bank0, drums0 } section = other;
    for (const Line& line : read_lines(path)) {
        const auto& w = line.words;
        if ((w[0] == "bank" || w[0] == "drumset") && w.size() >= 2) {
            int n = -1;
            parse_int(w[1], n);
            // Only number 0 opens a section; another number, or a word that is no number and
            // leaves n at -1, makes the entries below it skipped.
            section = n != 0 ? other : w[0] == "bank" ? bank0 : drums0;
            continue;
        }
        int number = 0;
        if (section == other || w.size() < 2 || !parse_int(w[0], number) || number < 0 || number > 127)
            continue;
        (section == bank0 ? set.programs : set.drums).insert(number);
    }
    if (set.programs.empty() && set.drums.empty())
        throw SourceError(path + ": no 'bank 0' or 'drumset 0' patches listed");
    return set;
}

}  // namespace audio
