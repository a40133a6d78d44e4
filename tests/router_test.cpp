// The router's port mapping: which outside addresses reach nobody from the
// internet (a second router's, the provider's shared ones). The asking
// itself is tested end to end in network namespaces of the test's own, with
// a real router's software (tests/e2e/router_test.py): here it would ask the
// machine's own gateway.
#include <gtest/gtest.h>

#include <cstdint>

#include "online/router.h"

namespace {

constexpr std::uint32_t ip(int a, int b, int c, int d) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(c) << 8 |
         static_cast<std::uint32_t>(d);
}

}  // namespace

TEST(Router, PrivateAndSharedOutsideAddresses) {
  const struct {
    std::uint32_t adres;
    bool prywatny;
  } przypadki[] = {
      {ip(10, 0, 0, 1), true},        {ip(10, 255, 255, 255), true}, {ip(9, 255, 255, 255), false},
      {ip(11, 0, 0, 0), false},       {ip(172, 16, 0, 1), true},     {ip(172, 31, 255, 255), true},
      {ip(172, 15, 255, 255), false}, {ip(172, 32, 0, 0), false},    {ip(192, 168, 1, 1), true},
      {ip(192, 167, 1, 1), false},    {ip(192, 169, 0, 0), false},   {ip(100, 64, 0, 0), true},
      {ip(100, 127, 255, 255), true}, {ip(100, 63, 255, 255), false}, {ip(100, 128, 0, 0), false},
      {ip(203, 0, 113, 7), false},    {ip(11, 22, 33, 1), false},
  };
  for (const auto &p : przypadki)
    EXPECT_EQ(adres_prywatny(p.adres), p.prywatny) << (p.adres >> 24) << "." << (p.adres >> 16 & 255) << "."
                                                   << (p.adres >> 8 & 255) << "." << (p.adres & 255);
}
