// Texts from outside the game as the game's messages show them: file names,
// a data file's chunk names, the settings file's lines and words, the command
// line's words, the X display's name. Whatever bytes they hold, a message
// shows them on one line of the terminal, as they are written, and cannot
// drive the terminal.
#pragma once

#include <string>

// s with every control character escaped: a newline as \n, a tab as \t, a
// carriage return as \r, any other (a zero byte, Escape, DEL, a C1 control
// written in UTF-8) and every byte that is no part of a UTF-8 character as
// \xNN. Printable UTF-8 text is left as it is.
std::string czytelne(const std::string &s);

// A count with its thousands set apart by commas: 29990 as "29,990".
std::string z_przecinkami(unsigned long long n);
