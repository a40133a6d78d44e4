// A fuzz target's corpus played without libFuzzer, where no libFuzzer is
// (the Windows build, under wine) and beside it on Linux: every file of the
// folders named is handed once to the target's own LLVMFuzzerTestOneInput,
// linked in (packets.cpp or lan.cpp here). A fault the target finds aborts
// the program, as under the fuzzer; a folder that cannot be read, or no
// input at all, fails it too, so that a lost corpus is never a pass.
//   korpus FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dane, size_t ile);

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::size_t pliki = 0, bajty = 0;
  for (int i = 1; i < argc; i++) {
    std::error_code e;
    std::vector<fs::path> w;
    for (fs::directory_iterator it(argv[i], e), koniec; !e && it != koniec; it.increment(e))
      if (it->is_regular_file()) w.push_back(it->path());
    if (e) {
      std::fprintf(stderr, "korpus: cannot read %s: %s\n", argv[i], e.message().c_str());
      return 1;
    }
    std::sort(w.begin(), w.end());  // the same order every run
    for (const fs::path &p : w) {
      std::ifstream f(p, std::ios::binary);
      const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!f.eof() && f.fail()) {
        std::fprintf(stderr, "korpus: cannot read %s\n", p.string().c_str());
        return 1;
      }
      // Each in a heap block of its own size, as the fuzzer hands it.
      LLVMFuzzerTestOneInput(b.data(), b.size());
      pliki++;
      bajty += b.size();
    }
  }
  std::printf("%zu inputs, %zu bytes, no fault\n", pliki, bajty);
  return pliki > 0 ? 0 : 1;
}
