// The state's Windows side: rand() and srand() as the GNU C library has them,
// in place of the Windows C library's own (another generator, with a
// RAND_MAX of 32767), so that ran() draws the same numbers from the same seed
// on both systems: the same enemies at the same places, and a match played
// from a seed the same on Windows as on Linux.
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// The GNU C library's generator (TYPE_3): an additive feedback generator
// r[i] = r[i - 31] + r[i - 3] over 32-bit words, each number r[i] >> 1.
struct Gnu {
  std::uint32_t r[34];
  int i = 0;  // the oldest of the last 34 words

  // Seeds the words as srand does, and draws the first 310 numbers unseen.
  void zasiej(unsigned ziarno) {
    std::int32_t s = ziarno == 0 ? 1 : static_cast<std::int32_t>(ziarno);
    std::int32_t w[34];
    w[0] = s;
    for (int k = 1; k < 31; k++) {
      // 16807 * w[k - 1] mod (2^31 - 1), without overflow (Schrage).
      const std::int32_t hi = w[k - 1] / 127773, lo = w[k - 1] % 127773;
      std::int32_t v = 16807 * lo - 2836 * hi;
      if (v < 0) v += 2147483647;
      w[k] = v;
    }
    for (int k = 31; k < 34; k++) w[k] = w[k - 31];
    for (int k = 0; k < 34; k++) r[k] = static_cast<std::uint32_t>(w[k]);
    i = 0;
    for (int k = 0; k < 310; k++) dalej();
  }

  // The next number, 0 to 2^31 - 1.
  int dalej() {
    const std::uint32_t v = r[(i + 34 - 31) % 34] + r[(i + 34 - 3) % 34];
    r[i] = v;
    i = (i + 1) % 34;
    return static_cast<int>(v >> 1);
  }
};

Gnu gnu = [] {
  Gnu g;
  g.zasiej(1);  // as if srand(1), the C standard's start
  return g;
}();

// rand is called from the main thread and the library's timer thread.
std::atomic_flag zajety = ATOMIC_FLAG_INIT;

struct Blokada {
  Blokada() {
    while (zajety.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Blokada() { zajety.clear(std::memory_order_release); }
};

}  // namespace

extern "C" int rand(void) {
  Blokada b;
  return gnu.dalej();
}

extern "C" void srand(unsigned ziarno) {
  Blokada b;
  gnu.zasiej(ziarno);
}
