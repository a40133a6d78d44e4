// The data folder: the places searched for data/, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafolder.h"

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
