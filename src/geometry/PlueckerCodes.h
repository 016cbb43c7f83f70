#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace knotfit {

/// Index tables for the Plücker coefficients of flats in N dimensions.
///
/// A code is a set of homogeneous coordinates written as bits, bit 0 being the weight; its grade is
/// the number of bits set. Rows are padded with zeros to the length of the longest.
template <int N>
class PlueckerCodes {
  static constexpr int kGrades = N + 2;
  static constexpr unsigned kCodes = 1U << (N + 1);

  template <int Rows, int Columns>
  using Table = std::array<std::array<std::uint8_t, Columns>, Rows>;

 public:
  /// [n][k]: n choose k. Row N + 1 counts the codes of each grade.
  static constexpr auto Binomials = [] {
    Table<kGrades, kGrades> table = {};
    for (int n = 0; n < kGrades; ++n) {
      table[n][0] = 1;
      for (int k = 1; k <= n; ++k) table[n][k] = table[n - 1][k - 1] + table[n - 1][k];
    }
    return table;
  }();

  /// The most codes that any grade has.
  static constexpr int kMaxCount = Binomials[N + 1][(N + 1) / 2];

  /// [code]: its rank among the codes of its grade.
  static constexpr auto IndexOfCode = [] {
    std::array<int, kCodes> table = {};
    std::array<int, kGrades> seen = {};
    for (unsigned code = 0; code < kCodes; ++code) table[code] = seen[std::popcount(code)]++;
    return table;
  }();

  /// [grade][i]: the codes of that grade in increasing order.
  static constexpr auto CodesOfGrade = [] {
    Table<kGrades, kMaxCount> table = {};
    for (unsigned code = 0; code < kCodes; ++code) {
      table[std::popcount(code)][IndexOfCode[code]] = code;
    }
    return table;
  }();

  /// [code]: the sign of the permutation that lists its bits and then the others.
  static constexpr auto SignOfCode = [] {
    std::array<int, kCodes> table = {};
    for (unsigned code = 0; code < kCodes; ++code) {
      int inversions = 0;
      for (unsigned bit = 1; bit < kCodes; bit <<= 1) {
        if (code & bit) inversions += std::popcount(~code & (bit - 1));
      }
      table[code] = inversions % 2 == 0 ? 1 : -1;
    }
    return table;
  }();

  /// [code][p]: the subset of `code` whose bits, packed together, read p.
  static constexpr auto SubCodes = [] {
    Table<kCodes, kCodes> table = {};
    for (unsigned code = 0; code < kCodes; ++code) {
      for (int p = 1; p < 1 << std::popcount(code); ++p) {
        table[code][p] = (table[code][p - 1] - code) & code;  // the next larger subset
      }
    }
    return table;
  }();
};

}  // namespace knotfit
