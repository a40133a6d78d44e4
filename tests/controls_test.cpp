// The players' controls in virtual time: virtual pads (the library's joy[],
// found and polled through wrapped joystick calls) walk, jump, stomp and move
// through the menus tick for tick as the keys do; keys and pads together; the
// dead zone; which player a pad steers; keys bound by a settings file. And
// the game's pad driver (pady.h) on named pipes, whose joystick ioctls are
// answered here: which devices are pads, and a pad that disappears.
// Linux's input header names keys too (KEY_RIGHT...): the library's names,
// defined after it, are the ones that count here.
#include <linux/joystick.h>
// clang-format off
#include <allegro.h>
// clang-format on
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "platform/controls.h"
#include "platform/pady.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "vtimer.h"

namespace {

// The devices the driver's joystick ioctls are answered for, by path: the
// shape Linux gives each (axes, buttons, name).
struct Ksztalt {
  int osie, przyciski;
  std::string nazwa;
};
std::map<std::string, Ksztalt> urzadzenia;

}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long req, ...);

// ioctl as Linux's joystick driver answers it, for the devices above.
extern "C" int __wrap_ioctl(int fd, unsigned long req, ...) {
  va_list ap;
  va_start(ap, req);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  char sciezka[512];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), sciezka, sizeof sciezka - 1);
  const auto u = n > 0 ? urzadzenia.find(std::string(sciezka, std::size_t(n))) : urzadzenia.end();
  if (u == urzadzenia.end()) return __real_ioctl(fd, req, arg);
  const Ksztalt &k = u->second;
  if (req == JSIOCGVERSION) {
    *static_cast<unsigned *>(arg) = JS_VERSION;
  } else if (req == JSIOCGAXES || req == JSIOCGBUTTONS) {
    *static_cast<unsigned char *>(arg) = static_cast<unsigned char>(req == JSIOCGAXES ? k.osie : k.przyciski);
  } else if (_IOC_TYPE(req) == 'j' && _IOC_NR(req) == _IOC_NR(JSIOCGNAME(0))) {
    const std::size_t dl = std::min<std::size_t>(_IOC_SIZE(req), k.nazwa.size() + 1);
    std::memcpy(arg, k.nazwa.c_str(), dl);
    return static_cast<int>(dl);
  } else {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

namespace {

constexpr int kPoludnie = 0;  // the south face button: jump, Enter
constexpr int kStart = 7;
constexpr int kKrzyzak = 3;   // the d-pad of an 8-axis pad

// What the player tick, the arcs and the collisions leave, once a millisecond.
using Stan = std::array<int, 17>;
using Slad = std::vector<Stan>;

Stan stan() {
  return {zor_x, zor_y, gora, lewo, klatka, skocz_y, zor_zyje, wes_x, wes_y, gora_wes, lewo_wes,
          klatka_wes, skocz_y_wes, wes_zyje, kills, combo, bonus_points};
}

// A match of `gracze` players chosen from the menu; then `ustaw` holds keys,
// attaches pads and points them; then `ms` milliseconds, the pads polled once
// each as the frame loop polls them.
Slad graj(int gracze, unsigned ziarno, const std::function<void()> &ustaw, int ms) {
  tg::mecz(gracze, ziarno);
  ustaw();
  Slad s;
  for (int i = 0; i < ms; i++) {
    czytaj_pady();
    vt::advance_ms(1);
    s.push_back(stan());
  }
  tg::pusc_wszystkie();
  return s;
}

std::function<void()> klawisze(std::vector<int> k) {
  return [k] {
    for (int x : k) tg::klawisz(x, true);
  };
}

class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::biblioteka();
    tg::dzwieki_na_niby();
  }
  void TearDown() override {
    tg::reset();
    vt::reset();
  }
};

// A pad input and the keys it stands for, in a match from its first tick.
struct Para {
  const char *nazwa;
  int gracze;
  std::vector<int> klawisze;
  std::function<void()> pad;
};

TEST_F(Pad, WalksJumpsAndStompsTickForTickAsTheKeysDo) {
  const Para pary[] = {
      {"left stick right and the south button: player one", 1, {KEY_RIGHT, KEY_UP},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::przycisk(0, kPoludnie, true);
       }},
      {"d-pad left and the south button", 1, {KEY_LEFT, KEY_UP},
       [] {
         tg::pady(1);
         tg::drazek(0, kKrzyzak, -128, 0);
         tg::przycisk(0, kPoludnie, true);
       }},
      {"the stick down and right walks right", 1, {KEY_RIGHT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 100, 100);
       }},
      {"player two on the second pad", 2, {KEY_A, KEY_W},
       [] {
         tg::pady(2);
         tg::drazek(1, 0, -128, 0);
         tg::przycisk(1, kPoludnie, true);
       }},
      {"both players on pads", 2, {KEY_RIGHT, KEY_UP, KEY_D, KEY_W},
       [] {
         tg::pady(2);
         tg::drazek(0, kKrzyzak, 127, 0);
         tg::przycisk(0, kPoludnie, true);
         tg::drazek(1, 0, 127, -20);
         tg::przycisk(1, kPoludnie, true);
       }},
  };
  int zgniecione = 0;
  for (const Para &p : pary) {
    for (unsigned ziarno : {1u, 5u}) {
      SCOPED_TRACE(std::string(p.nazwa) + ", seed " + std::to_string(ziarno));
      const Slad z_klawiszy = graj(p.gracze, ziarno, klawisze(p.klawisze), 8000);
      const Slad z_pada = graj(p.gracze, ziarno, p.pad, 8000);
      ASSERT_EQ(z_pada.size(), z_klawiszy.size());
      for (std::size_t i = 0; i < z_pada.size(); i++) ASSERT_EQ(z_pada[i], z_klawiszy[i]) << "at " << i << " ms";
      EXPECT_NE(z_klawiszy.front(), z_klawiszy.back());
      zgniecione += z_klawiszy.back()[14];
    }
  }
  EXPECT_GT(zgniecione, 0) << "no stomp in any of the matches compared";
}

TEST_F(Pad, KeysAndPadsTogether) {
  const Para pary[] = {
      {"pad right with the Left key: both held, he stands facing left", 1, {KEY_RIGHT, KEY_LEFT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::klawisz(KEY_LEFT, true);
       }},
      {"the pad jumps while the keys walk", 1, {KEY_RIGHT, KEY_UP},
       [] {
         tg::pady(1);
         tg::przycisk(0, kPoludnie, true);
         tg::klawisz(KEY_RIGHT, true);
       }},
      {"player one on the pad, player two on the keys", 2, {KEY_RIGHT, KEY_UP, KEY_A, KEY_W},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::przycisk(0, kPoludnie, true);
         tg::klawisz(KEY_A, true);
         tg::klawisz(KEY_W, true);
       }},
  };
  for (const Para &p : pary) {
    SCOPED_TRACE(p.nazwa);
    EXPECT_EQ(graj(p.gracze, 3, p.pad, 3000), graj(p.gracze, 3, klawisze(p.klawisze), 3000));
  }
}

TEST_F(Pad, AStickInsideTheDeadZoneDoesNothing) {
  struct Przypadek {
    int martwa;  // percent; the threshold is martwa x 127 / 100
    int x;
    bool idzie;
  };
  const Przypadek przypadki[] = {
      {25, 12, false},  {25, 31, false}, {25, -31, false}, {25, 32, true}, {25, -32, true},
      {0, 1, true},     {0, 0, false},   {90, 114, false}, {90, 115, true}, {10, -13, true},
  };
  const Slad stoi = graj(1, 2, [] {}, 1000);
  const Slad w_prawo = graj(1, 2, klawisze({KEY_RIGHT}), 1000);
  const Slad w_lewo = graj(1, 2, klawisze({KEY_LEFT}), 1000);
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE("dead zone " + std::to_string(p.martwa) + " %, stick at " + std::to_string(p.x));
    const Slad s = graj(1, 2,
                        [&] {
                          Gracz g[2] = {gracz_domyslny(0), gracz_domyslny(1)};
                          g[0].martwa = p.martwa;
                          ustaw_graczy(g);
                          tg::pady(1);
                          tg::drazek(0, 0, p.x, p.x);  // and as far down or up: no menu here
                        },
                        1000);
    EXPECT_EQ(s, !p.idzie ? stoi : p.x > 0 ? w_prawo : w_lewo);
  }
}

TEST_F(Pad, WhichPlayerAPadSteers) {
  auto zamienione = [] {
    Gracz g[2] = {gracz_domyslny(0), gracz_domyslny(1)};
    g[0].pad = 2;
    g[1].pad = 1;
    ustaw_graczy(g);
  };
  const Para pary[] = {
      {"one pad in a two-player match: player one's", 2, {KEY_RIGHT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
       }},
      {"one pad, the other way round by the settings: player two's", 2, {KEY_D},
       [&] {
         zamienione();
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
       }},
      {"two pads the other way round", 2, {KEY_D, KEY_LEFT},
       [&] {
         zamienione();
         tg::pady(2);
         tg::drazek(0, 0, 127, 0);
         tg::drazek(1, 0, -128, 0);
       }},
      {"a pad no player uses walks nobody", 2, {},
       [] {
         tg::pady(3);
         tg::drazek(2, 0, 127, 0);
         tg::przycisk(2, kPoludnie, true);
       }},
  };
  for (const Para &p : pary) {
    SCOPED_TRACE(p.nazwa);
    EXPECT_EQ(graj(p.gracze, 4, p.pad, 2000), graj(p.gracze, 4, klawisze(p.klawisze), 2000));
  }
}

TEST_F(Pad, KeysBoundByTheSettingsFileActAsTheDefaultKeys) {
  testing::internal::CaptureStderr();
  const Ustawienia u = ustawienia_z_tekstu(
      "[player1]\nleft = J\nright = l\njump = I\n[player2]\nleft = 4 PAD\nright = 6 pad\njump = 8 PAD\n",
      "zorkovider.cfg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto wlasne = [&](std::vector<int> k) {
    return [&u, k] {
      ustaw_graczy(u.gracze);
      for (int x : k) tg::klawisz(x, true);
    };
  };
  for (unsigned ziarno : {1u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(ziarno));
    EXPECT_EQ(graj(2, ziarno, wlasne({KEY_L, KEY_I, KEY_4_PAD, KEY_8_PAD}), 6000),
              graj(2, ziarno, klawisze({KEY_RIGHT, KEY_UP, KEY_A, KEY_W}), 6000));
    // The keys they replace do nothing now.
    EXPECT_EQ(graj(2, ziarno, wlasne({KEY_RIGHT, KEY_UP, KEY_A, KEY_W}), 2000), graj(2, ziarno, [] {}, 2000));
  }
}

// Menus, the match's end and the game-over screen.
class PadMenu : public Pad {
 protected:
  void SetUp() override {
    tg::menu_gotowe();
  }

  // The menu from the main menu on, one pass per step, with what each step
  // holds; after each pass: the screen, the highlight and the time.
  std::vector<std::array<long long, 3>> menu(const std::vector<std::function<void()>> &kroki) {
    tg::reset(7);
    tg::pady(2);
    std::vector<std::array<long long, 3>> w;
    for (const auto &k : kroki) {
      tg::pusc_wszystkie();
      for (int p = 0; p < 2; p++) {
        tg::drazek(p, 0, 0, 0);
        tg::drazek(p, kKrzyzak, 0, 0);
        tg::przycisk(p, kPoludnie, false);
      }
      k();
      menu_krok(tg::bufor_testowy());
      w.push_back({menu_poziom, menu_wybor, vt::now()});
    }
    return w;
  }
};

TEST_F(PadMenu, AnyPadMovesTheHighlightAndChoosesAsTheKeysDo) {
  auto k = [](int x) -> std::function<void()> { return [x] { tg::klawisz(x, true); }; };
  auto os = [](int p, int s, int y) -> std::function<void()> { return [=] { tg::drazek(p, s, 0, y); }; };
  auto wybor = [](int p) -> std::function<void()> { return [p] { tg::przycisk(p, kPoludnie, true); }; };
  // Down twice to Options, into it, round its items, Back, Up to Exit.
  const auto klawiszami = menu({k(KEY_DOWN), k(KEY_DOWN), k(KEY_ENTER), k(KEY_DOWN), k(KEY_DOWN), k(KEY_UP),
                                k(KEY_ENTER), k(KEY_UP), [] {}});
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(p == 0 ? "the first pad, its left stick" : "the second pad, its d-pad");
    const int s = p == 0 ? 0 : kKrzyzak;
    EXPECT_EQ(menu({os(p, s, 127), os(p, s, 127), wybor(p), os(p, s, 127), os(p, s, 127), os(p, s, -128),
                    wybor(p), os(p, s, -128), [] {}}),
              klawiszami);
  }
  EXPECT_EQ(klawiszami.back()[0], 1);
  EXPECT_EQ(klawiszami.back()[1], 6);
}

TEST_F(PadMenu, StartEndsAMatchAndTheSouthButtonLeavesTheGameOverScreen) {
  tg::mecz(2, 3);
  tg::pady(2);
  czytaj_pady();
  EXPECT_TRUE(mecz_trwa());
  tg::przycisk(1, kStart, true);
  klatka_meczu(tg::bufor_testowy());
  EXPECT_FALSE(mecz_trwa()) << "Start on either pad ends a match, as Esc does";
  tg::przycisk(1, kStart, false);
  koniec_meczu();

  // On the game-over screen, Start does nothing; the south button is Enter.
  pady_po_meczu();
  tg::przycisk(0, kStart, true);
  game_over_krok(tg::bufor_testowy());
  EXPECT_FALSE(wcisniety(A_WYBOR));
  tg::przycisk(0, kPoludnie, true);
  game_over_krok(tg::bufor_testowy());
  EXPECT_TRUE(wcisniety(A_WYBOR));
}

TEST_F(PadMenu, AButtonHeldAsTheMatchEndsCountsOnlyOnceLetGo) {
  // The jump button held through a death does not skip the game-over screen.
  tg::mecz(1, 3);
  tg::pady(1);
  tg::przycisk(0, kPoludnie, true);
  klatka_meczu(tg::bufor_testowy());
  EXPECT_TRUE(wcisniety(A_SKOK1));
  koniec_meczu();
  // The game-over screen: held on its first pass, let go on the second,
  // pressed on the third, which is its last.
  static int przed;
  przed = vt::polls();
  vt::on_poll([](int n) {
    if (n == przed + 2) tg::przycisk(0, kPoludnie, false);
    if (n == przed + 3) tg::przycisk(0, kPoludnie, true);
  });
  game_over(tg::bufor_testowy());
  EXPECT_EQ(vt::polls() - przed, 3) << "the game-over screen's passes";
  vt::on_poll(nullptr);
  // A key is no pad: Enter held as a match ends leaves the screen at once.
  tg::reset(3);
  tg::klawisz(KEY_ENTER, true);
  pady_po_meczu();
  EXPECT_TRUE(wcisniety(A_WYBOR));
}

TEST_F(PadMenu, PadsArePolledOncePerPassOnTheMainThreadOnly) {
  tg::mecz(2, 3);
  tg::pady(2);
  tg::drazek(0, 0, 127, 0);
  const int przed = vt::polls();
  klatka_meczu(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 1);
  // Two seconds of every tick routine: the player tick reads what the frame stored.
  const int x = zor_x;
  vt::advance_ms(2000);
  EXPECT_EQ(vt::polls(), przed + 1);
  EXPECT_GT(zor_x, x);
  game_over_krok(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 2);
  menu_poziom = 1;
  menu_krok(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 3);
}

TEST_F(PadMenu, APadNoPlayerUsesActsForNobodyWhenTheSettingsSaySo) {
  struct Przypadek {
    const char *opis;
    const char *ustawienia;
    int pad;        // the pad pushed down, from 0
    bool rusza;     // the highlight moves
  };
  const Przypadek przypadki[] = {
      {"by default a third pad moves the menus", "", 2, true},
      {"menus = players: a third pad does nothing", "[pads]\nmenus = players\n", 2, false},
      {"menus = players: player one's pad still moves them", "[pads]\nmenus = players\n", 0, true},
      {"pad = none for both and menus = players: no pad acts",
       "[player1]\npad = none\n[player2]\npad = none\n[pads]\nmenus = players\n", 0, false},
      {"pad = none for both: any pad moves the menus by default",
       "[player1]\npad = none\n[player2]\npad = none\n", 0, true},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.opis);
    testing::internal::CaptureStderr();
    const Ustawienia u = ustawienia_z_tekstu(p.ustawienia, "zorkovider.cfg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    tg::reset(7);
    ustaw_graczy(u.gracze);
    ustaw_pady_niczyje(u.pady_niczyje);
    tg::pady(3);
    menu_poziom = 1;
    menu_wybor = 1;
    tg::drazek(p.pad, 0, 0, 127);
    tg::przycisk(p.pad, kStart, true);
    menu_krok(tg::bufor_testowy());
    EXPECT_EQ(menu_wybor, p.rusza ? 2 : 1);
    EXPECT_EQ(wcisniety(A_KONIEC), p.rusza) << "its Start is Esc";
    tg::drazek(p.pad, 0, 0, 0);
    tg::przycisk(p.pad, kStart, false);
    tg::przycisk(p.pad, kPoludnie, true);
    menu_krok(tg::bufor_testowy());
    EXPECT_EQ(menu_poziom, p.rusza ? 0 : 1) << "its south button chooses";
    tg::przycisk(p.pad, kPoludnie, false);
  }
}

TEST_F(PadMenu, TheButtonThatChoseAMatchDoesNotJumpInThePause) {
  // A match chosen with Enter: player one stands through the pause.
  auto wybierz = [](const std::function<void()> &trzymaj) {
    tg::reset(7);
    tg::pady(1);
    menu_poziom = 1;
    menu_wybor = 1;
    trzymaj();
    menu_krok(tg::bufor_testowy());
    EXPECT_EQ(menu_poziom, 0);
    return std::array<int, 3>{zor_y, gora, skocz_y};
  };
  const auto klawiszem = wybierz([] { tg::klawisz(KEY_ENTER, true); });
  const auto padem = wybierz([] { tg::przycisk(0, kPoludnie, true); });
  EXPECT_EQ(padem, klawiszem) << "the south button chose the match: held, it is no jump yet";
  // Let go and pressed again, it jumps.
  tg::przycisk(0, kPoludnie, false);
  czytaj_pady();
  tg::przycisk(0, kPoludnie, true);
  czytaj_pady();
  EXPECT_TRUE(wcisniety(A_SKOK1));
}

// The driver on named pipes: a folder of them, named in the library's
// settings as the devices joystick_device_0 to _7.
class Driver : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  std::vector<int> piszace;  // the write ends kept open

  void SetUp() override {
    tg::biblioteka();
    dir = std::filesystem::temp_directory_path() / ("zorko-pads-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (int n = 0; n < MAX_JOYSTICKS; n++) urzadzenie(n, (dir / ("missing" + std::to_string(n))).string());
    for (int i = 0; i < MAX_JOYSTICKS; i++) joy[i] = JOYSTICK_INFO{};  // as install_joystick leaves it
  }
  void TearDown() override {
    sterownik_padow()->exit();
    num_joysticks = 0;
    for (int fd : piszace) close(fd);
    urzadzenia.clear();
    std::filesystem::remove_all(dir);
  }
  static void urzadzenie(int n, const std::string &sciezka) {
    set_config_string("joystick", ("joystick_device_" + std::to_string(n)).c_str(), sciezka.c_str());
  }
  // Device n a named pipe of this shape; returns its write end.
  int pipe_jako(int n, const Ksztalt &k) {
    const std::string p = (dir / ("js" + std::to_string(n))).string();
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
    const int fd = open(p.c_str(), O_RDWR | O_NONBLOCK);
    piszace.push_back(fd);
    urzadzenia[p] = k;
    urzadzenie(n, p);
    return fd;
  }
  static void zdarzenie(int fd, int typ, int numer, int wartosc) {
    const js_event e{0, static_cast<__s16>(wartosc), static_cast<__u8>(typ), static_cast<__u8>(numer)};
    ASSERT_EQ(write(fd, &e, sizeof e), static_cast<ssize_t>(sizeof e));
  }
  // Everything pad k holds: the buttons down, the axes off centre.
  static std::string trzyma(int k) {
    std::string s;
    for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++)
      if (joy[k].button[b].b) s += "b" + std::to_string(b) + " ";
    for (int d = 0; d < MAX_JOYSTICK_STICKS; d++)
      for (int a = 0; a < MAX_JOYSTICK_AXIS; a++)
        if (joy[k].stick[d].axis[a].pos || joy[k].stick[d].axis[a].d1 || joy[k].stick[d].axis[a].d2)
          s += "s" + std::to_string(d) + "a" + std::to_string(a) + " ";
    return s;
  }
};

const Ksztalt kPad{8, 11, "Microsoft X-Box 360 pad"};

TEST_F(Driver, PadsAreFoundPastMissingDevicesAndAccelerometersAreNone) {
  struct Przypadek {
    const char *opis;
    Ksztalt k;
    bool pad;
  };
  const Przypadek przypadki[] = {
      {"a laptop's accelerometer: three axes, no button", {3, 0, "lis3lv02d"}, false},
      {"a pad", kPad, true},
      {"a pad's motion sensors: six axes, no button", {6, 0, "Sony PLAYSTATION(R)3 Controller Motion Sensors"},
       false},
      {"one that says it is an accelerometer", {3, 1, "HDAPS Accelerometer Data"}, false},
      {"a pad of buttons only", {0, 4, "Arcade buttons"}, true},
  };
  // At devices 0, 2, 3, 5 and 7: the others are missing.
  const int gdzie[] = {0, 2, 3, 5, 7};
  for (int i = 0; i < 5; i++) pipe_jako(gdzie[i], przypadki[i].k);
  ASSERT_EQ(sterownik_padow()->init(), 0);
  std::vector<int> znalezione;
  for (int k = 0; k < num_joysticks; k++) znalezione.push_back(joy[k].num_buttons);
  EXPECT_EQ(znalezione, (std::vector<int>{11, 4})) << "the pads in order, past the missing devices";
  for (const Przypadek &p : przypadki) EXPECT_EQ(to_pad(p.k.nazwa.c_str(), p.k.przyciski, false), p.pad) << p.opis;
  EXPECT_FALSE(to_pad("Gamepad", 11, true)) << "an accelerometer by its input properties";
  // The pad found first is pad 1: its events reach joy[0].
  zdarzenie(piszace[1], JS_EVENT_BUTTON, 3, 1);
  sterownik_padow()->poll();
  EXPECT_EQ(trzyma(0), "b3 ");
  EXPECT_EQ(trzyma(1), "");
}

TEST_F(Driver, NoPadAtAllIsNoPadFound) {
  pipe_jako(0, {3, 0, "lis3lv02d"});
  EXPECT_NE(sterownik_padow()->init(), 0);
  EXPECT_EQ(num_joysticks, 0);
}

TEST_F(Driver, APadThatDisappearsLetsGoOfEverythingAtOnce) {
  const int pad = pipe_jako(0, kPad);
  // A folder: opened, it fails every read.
  const std::string folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  urzadzenia[folder] = kPad;
  urzadzenie(1, folder);
  ASSERT_EQ(sterownik_padow()->init(), 0);
  ASSERT_EQ(num_joysticks, 2);
  // The second pad holds a button and a stick (as if read before); its first
  // read fails, and it lets go.
  joy[1].button[5].b = 1;
  joy[1].stick[0].axis[1].pos = -127;
  // The first: the stick right, the d-pad down, the south button held.
  zdarzenie(pad, JS_EVENT_AXIS, 0, 32767);
  zdarzenie(pad, JS_EVENT_AXIS, 7, 32767);
  zdarzenie(pad, JS_EVENT_BUTTON, 0, 1);
  sterownik_padow()->poll();
  EXPECT_EQ(trzyma(0), "b0 s0a0 s3a1 ");
  EXPECT_EQ(trzyma(1), "") << "a read error";
  sterownik_padow()->poll();
  EXPECT_EQ(trzyma(0), "b0 s0a0 s3a1 ") << "held while nothing new comes";
  // Unplugged: here the end of the file, once what was sent before is read.
  zdarzenie(pad, JS_EVENT_BUTTON, 1, 1);
  close(pad);
  piszace[0] = -1;
  sterownik_padow()->poll();
  EXPECT_EQ(trzyma(0), "") << "the end of the file";
  // Gone, it reads nothing more: another writer's events wait for the next search.
  const int nowy = open((dir / "js0").c_str(), O_RDWR | O_NONBLOCK);
  piszace.push_back(nowy);
  zdarzenie(nowy, JS_EVENT_BUTTON, 2, 1);
  sterownik_padow()->poll();
  EXPECT_EQ(trzyma(0) + trzyma(1), "");
}

}  // namespace
