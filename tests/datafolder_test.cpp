// The data folder: the places searched for data/, in order, and the choice
// among them.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game.h"
#include "shell/datafolder.h"

// Where data/ is looked for: --data alone; else the working directory, the
// install folder beside PREFIX/games or PREFIX/bin, the compiled-in folder, none twice.
TEST(DataFolder, PlacesTriedInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(miejsca_danych("/some/where", "/opt/zv/games/zorkovider"), V{"/some/where/"});
  EXPECT_EQ(miejsca_danych("rel/", "/opt/zv/games/zorkovider"), V{"rel/"});
  const V build = miejsca_danych(nullptr, "/home/build/zorkovider");
  ASSERT_EQ(build.size(), 2u);
  EXPECT_EQ(build[0], "");
  const std::string compiled = build[1];
  const std::string tail = "share/games/zorkovider/";
  ASSERT_GT(compiled.size(), tail.size());
  ASSERT_EQ(compiled.substr(compiled.size() - tail.size()), tail);
  EXPECT_EQ(miejsca_danych(nullptr, "/opt/zv/games/zorkovider"), (V{"", "/opt/zv/share/games/zorkovider/", compiled}));
  EXPECT_EQ(miejsca_danych(nullptr, "/opt/zv/bin/zorkovider"), (V{"", "/opt/zv/share/games/zorkovider/", compiled}));
  // Installed where it was built for: the two install places are one.
  const std::string prefix = compiled.substr(0, compiled.size() - tail.size());
  EXPECT_EQ(miejsca_danych(nullptr, prefix + "games/zorkovider"), (V{"", compiled}));
}

// A temporary tree of places, removed with the object.
struct Drzewo {
  std::filesystem::path korzen;
  Drzewo() {
    std::string wzor = (std::filesystem::temp_directory_path() / "zorko-places-XXXXXX").string();
    korzen = mkdtemp(wzor.data());
  }
  ~Drzewo() {
    std::error_code e;
    std::filesystem::permissions(korzen / "closed", std::filesystem::perms::owner_all, e);
    std::filesystem::remove_all(korzen, e);
  }
  // A place (ending in '/') with these files below it.
  std::string miejsce(const std::string &nazwa, std::vector<std::string> pliki) {
    const std::filesystem::path m = korzen / nazwa;
    std::filesystem::create_directories(m);
    for (const std::string &p : pliki) {
      std::filesystem::create_directories((m / p).parent_path());
      std::ofstream(m / p) << "x";
    }
    return m.string() + "/";
  }
};

// The choice among the places: the first whose data/ holds any of the game's
// files. A data/ with none of them (someone else's), a file named data, a
// missing one are passed over; one that cannot be examined is named with the
// reason in the line that says no place qualifies. --data names its folder
// outright: no names are given, and any data/ folder there is the game's.
TEST(DataFolder, TheFirstPlaceWithAnyOfTheGameFilesIsChosen) {
  const std::vector<std::string> pliki = {"data/zorko.mid", "data/tupta.bmp", "data/font2.pcx"};
  Drzewo d;
  const std::string nic = d.miejsce("nothing", {});
  const std::string obce = d.miejsce("unrelated", {"data/notes.txt", "data/tupta.png", "data/sub/zorko.mid"});
  const std::string plik = d.miejsce("file", {"data"});
  const std::string jeden = d.miejsce("one", {"data/tupta.bmp"});
  const std::string wszystkie = d.miejsce("all", pliki);
  const std::string petla = d.miejsce("loop", {});
  std::filesystem::create_symlink(petla + "data", petla + "data");
  struct Wybor {
    std::vector<std::string> miejsca;
    int wybrane;
    std::string blad;
  };
  const Wybor wybory[] = {
      {{nic, obce, plik, jeden, wszystkie}, 3, ""},
      {{wszystkie, jeden}, 0, ""},
      {{obce, wszystkie}, 1, ""},
      {{petla, jeden}, 1, ""},
      {{obce}, -1, "no data/ folder with the game's files in " + obce},
      {{nic, plik, obce}, -1, "no data/ folder with the game's files in " + nic + ", " + plik + ", " + obce},
      {{petla}, -1,
       "no data/ folder with the game's files in " + petla + " (cannot read " + petla +
           "data: Too many levels of symbolic links)"},
  };
  for (const Wybor &w : wybory) {
    std::string blad;
    EXPECT_EQ(wybierz_dane(w.miejsca, pliki, "", blad), w.wybrane) << w.miejsca[0];
    EXPECT_EQ(blad, w.blad);
  }
  // --data's folder (no names given): any data/ folder is the game's.
  std::string blad;
  EXPECT_EQ(wybierz_dane({obce}, {}, "", blad), 0);
  EXPECT_EQ(wybierz_dane({plik}, {}, "", blad), -1);
  EXPECT_EQ(wybierz_dane({petla}, {}, "", blad), -1);
  EXPECT_EQ(blad, "no data/ folder with the game's files in " + petla + " (cannot read " + petla +
                      "data: Too many levels of symbolic links)");
  // The working directory ("") is named as the folder it is.
  const std::filesystem::path bylo = std::filesystem::current_path();
  std::filesystem::current_path(obce);
  EXPECT_EQ(wybierz_dane({"", jeden}, pliki, "/cwd/", blad), 1);
  EXPECT_EQ(wybierz_dane({""}, pliki, "/cwd/", blad), -1);
  EXPECT_EQ(blad, "no data/ folder with the game's files in /cwd/");
  std::filesystem::current_path(bylo);
}

// A place the user may not enter: the reason is named, not "no data/ folder".
// Root may enter any folder: there the case cannot be made.
TEST(DataFolder, AFolderThatMayNotBeReadIsNamedWithTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "run as root, who may read any folder";
  const std::vector<std::string> pliki = {"data/zorko.mid"};
  Drzewo d;
  const std::string zamkniete = d.miejsce("closed", pliki);
  std::filesystem::permissions(d.korzen / "closed", std::filesystem::perms::owner_read);
  std::string blad;
  EXPECT_EQ(wybierz_dane({zamkniete}, pliki, "", blad), -1);
  EXPECT_EQ(blad, "no data/ folder with the game's files in " + zamkniete + " (cannot read " + zamkniete +
                      "data: Permission denied)");
}

// The patch index beside data/: a regular file is handed to the synthesiser;
// a named pipe or a folder there (which would hold its start in open() for
// ever) is named, not handed, and the music is left out; none at all is left
// to the library's own search.
TEST(DataFolder, OnlyARegularPatchIndexIsHandedToTheSynthesiser) {
  namespace fs = std::filesystem;
  tg::biblioteka();
  const fs::path dir = fs::temp_directory_path() / ("zorko-patches-" + std::to_string(getpid()));
  const struct {
    const char *name;
    void (*make)(const fs::path &);
    bool music;
    bool handed;
    const char *said;
  } cases[] = {
      {"a regular file", [](const fs::path &p) { std::ofstream(p) << "# no patches\n"; }, true, true, ""},
      {"none", [](const fs::path &) {}, true, false, ""},
      {"a named pipe", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false, false,
       "default.cfg: not a regular file; playing without music"},
      {"a folder", [](const fs::path &p) { fs::create_directory(p); }, false, false, "not a regular file"},
  };
  const std::string katalog_przed = katalog;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    c.make(dir / "default.cfg");
    katalog = dir.string() + "/";
    override_config_data("[sound]\npatches = \n", 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(indeks_patchy(), c.music);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string handed = get_config_string("sound", "patches", "");
    EXPECT_EQ(handed, c.handed ? (dir / "default.cfg").string() : "");
    if (*c.said) {
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  override_config_data("[sound]\npatches = \n", 20);
  katalog = katalog_przed;
  fs::remove_all(dir);
}
