#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fitting/SortByParameter.h"

namespace knotfit::test {
namespace {

using Keyed = std::vector<std::pair<double, size_t>>;

struct SortCase {
  std::string name;
  Keyed keyed;
};

// `count` parameters drawn by `draw`, each with its index, in the order of the indices.
template <class Draw>
Keyed Drawn(size_t count, Draw draw) {
  std::mt19937 random(5);
  Keyed keyed;
  for (size_t i = 0; i < count; ++i) keyed.emplace_back(draw(random), i);
  return keyed;
}

std::vector<SortCase> SortCases() {
  const double infinity = std::numeric_limits<double>::infinity();
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  return {
      {"spread", Drawn(5000, [&](auto& r) { return unit(r); })},
      {"few", Drawn(20, [&](auto& r) { return unit(r); })},
      {"many ties", Drawn(3000, [&](auto& r) { return std::floor(5.0 * unit(r)); })},
      {"both zeros",
       Drawn(2000, [&](auto& r) { return r() % 2   ? -0.0
                                         : r() % 3 ? 0.0
                                                   : unit(r); })},
      {"every exponent",
       Drawn(4000,
             [&](auto& r) { return std::ldexp(unit(r), static_cast<int>(r() % 2100) - 1074); })},
      {"one far away", Drawn(3000, [&](auto& r) { return r() % 1000 ? 1e-3 * unit(r) : 1e300; })},
      {"within a few units of the last digit",
       Drawn(3000, [&](auto& r) { return 1.0 + 1e-15 * static_cast<double>(r() % 8); })},
      {"apart by less than the least normal number",
       Drawn(500, [](auto& r) { return std::ldexp(static_cast<double>(r() % 50), -1074); })},
      {"infinite",
       Drawn(1000, [&](auto& r) { return r() % 9   ? unit(r)
                                         : r() % 2 ? infinity
                                                   : -infinity; })},
  };
}

TEST(SortByParameter, GivesTheOrderOfAComparisonSort) {
  for (const auto& [name, keyed] : SortCases()) {
    SCOPED_TRACE(name);
    Keyed sorted = keyed;
    SortByParameter(sorted);
    Keyed expected = keyed;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t k = 0; k < sorted.size(); ++k) {
      // The parameters' bits, so that the zeros keep their signs.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(sorted[k].first),
                std::bit_cast<std::uint64_t>(expected[k].first))
          << k;
      ASSERT_EQ(sorted[k].second, expected[k].second) << k;
    }
  }
}

}  // namespace
}  // namespace knotfit::test
