/*
 * Splits text sources into numbered lists of words and turns single words into numbers or MIDI
 * notes. The word parsers return false and leave their output untouched on bad input, so callers
 * word the message, while an unopened file and fail() throw SourceError.
 */
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace audio {

std::vector<Line> read_lines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw SourceError(path + ": cannot open");
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // A comment starts at a '#' that begins a word; inside a word
        // ("F#4") it is a sharp.
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (text[pos] == '#' && (pos == 0 || std::isspace(static_cast<unsigned char>(text[pos - 1])))) {
                text.erase(pos);
                break;
            }
        }
        std::istringstream words(text);
        Line line;
        line.number = number;
        std::string word;
        while (words >> word)
            line.words.push_back(word);
        // Blank lines are dropped but still counted, so line numbers match the file and callers
        // may read words[0] unchecked.
        if (!line.words.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

void fail(const std::string& path, int line, const std::string& message)
{
    throw SourceError(path + ":" + std::to_string(line) + ": " + message);
}

bool parse_double(const std::string& word, double& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(word.c_str(), &end);
    // Stopping before the end of the word means trailing text, as in "12x"; errno reports values
    // out of range.
    if (errno != 0 || end != word.c_str() + word.size())
        return false;
    out = value;
    return true;
}

bool parse_int(const std::string& word, int& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(word.c_str(), &end, 10);
    // The limits also keep the value within int where long is wider.
    if (errno != 0 || end != word.c_str() + word.size() || value < -1000000 || value > 1000000)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool parse_note_name(const std::string& word, int& midi_note)
{
    static const int steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (word.size() < 2)
        return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (letter < 'A' || letter > 'G')
        return false;
    int note = steps[letter - 'A'];
    std::size_t pos = 1;
    // The first letter may be in either case, but a 'b' after it is a flat: "bb4" is read as
    // "Bb4".
    if (word[pos] == '#') {
        ++note;
        ++pos;
    } else if (word[pos] == 'b') {
        --note;
        ++pos;
    }
    int octave = 0;
    if (!parse_int(word.substr(pos), octave) || octave < -1 || octave > 9)
        return false;
    // "Bb4" gives (4 + 1) * 12 + 11 - 1 = 70. The range check matters at the ends: "G9" is 127,
    // but "A9" would be 129.
    int value = (octave + 1) * 12 + note;
    if (value < 0 || value > 127)
        return false;
    midi_note = value;
    return true;
}

}  // namespace audio
