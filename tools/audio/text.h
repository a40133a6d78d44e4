// Line reader shared by the sound and tune parsers: splits a text source
// into whitespace-separated words, drops '#' comments and reports errors
// with the file name and line number.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

struct Line {
    int number = 0;                  // 1-based line number in the file
    std::vector<std::string> words;  // never empty
};

class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the whole file; lines that hold only blanks or a comment are skipped.
std::vector<Line> read_lines(const std::string& path);

// Throws SourceError "path:line: message".
[[noreturn]] void fail(const std::string& path, int line, const std::string& message);

// Strict number parsing: the whole word must be a number.
bool parse_double(const std::string& word, double& out);
bool parse_int(const std::string& word, int& out);

// "C4" = 60, "A4" = 69, with '#' or 'b' after the letter: "F#3", "Bb4".
// Returns false if the word is not a note name.
bool parse_note_name(const std::string& word, int& midi_note);

}  // namespace audio
