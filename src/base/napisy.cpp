// Texts from outside, escaped for the terminal, and counts written out.
#include "base/napisy.h"

#include <cstdio>

namespace {

// The length of the UTF-8 character at s[i] (2 to 4 bytes) when it is a
// well-formed one, else 0. Overlong forms, surrogates and code points above
// U+10FFFF are not.
std::size_t znak_utf8(const std::string &s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (!n || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; k++)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  const unsigned d = b(i + 1);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
    return 0;
  return n;
}

}  // namespace

std::string czytelne(const std::string &s) {
  std::string w;
  w.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      w += s[i++];
      continue;
    }
    const std::size_t n = c >= 0x80 ? znak_utf8(s, i) : 0;
    // U+0080 to U+009F, the C1 controls, are written C2 80 to C2 9F.
    if (n && !(n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)) {
      w.append(s, i, n);
      i += n;
      continue;
    }
    const std::size_t ile = n ? n : 1;
    for (std::size_t k = 0; k < ile; k++, i++) {
      const unsigned char x = static_cast<unsigned char>(s[i]);
      if (x == '\n') {
        w += "\\n";
      } else if (x == '\t') {
        w += "\\t";
      } else if (x == '\r') {
        w += "\\r";
      } else {
        char h[5];
        std::snprintf(h, sizeof h, "\\x%02X", x);
        w += h;
      }
    }
  }
  return w;
}

std::string z_przecinkami(unsigned long long n) {
  std::string c = std::to_string(n), w;
  for (std::size_t i = 0; i < c.size(); i++) {
    if (i && (c.size() - i) % 3 == 0) w += ',';
    w += c[i];
  }
  return w;
}
