#include "detect/checksum.h"

#include <array>
#include <cstdint>

namespace kestrune {
namespace {

// d(j, k): the group operation of D5.
constexpr int kVerhoeffMultiply[10][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5}, {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7}, {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3}, {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};

// p(pos mod 8, digit): the permutation applied at each position; row i is row
// 1 applied i times, and row 8 would be the identity again.
constexpr int kVerhoeffPermute[8][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4}, {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
    {8, 9, 1, 6, 0, 4, 3, 5, 2, 7}, {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};

}  // namespace

bool LuhnValid(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    int v = *it - '0';
    if (doubled) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

namespace {

// Two steps of the Verhoeff check at once, for a digit at an even position
// (modulo 8) and the digit after it: kVerhoeffPair[position / 2 % 4][check]
// [10 * first + second] is the check value after both.
constexpr auto kVerhoeffPair = [] {
  std::array<std::array<std::array<std::uint8_t, 100>, 10>, 4> t{};
  for (int pair = 0; pair < 4; ++pair) {
    for (int check = 0; check < 10; ++check) {
      for (int first = 0; first < 10; ++first) {
        for (int second = 0; second < 10; ++second) {
          const int after = kVerhoeffMultiply[check][kVerhoeffPermute[2 * pair][first]];
          t[pair][check][10 * first + second] = static_cast<std::uint8_t>(
              kVerhoeffMultiply[after][kVerhoeffPermute[2 * pair + 1][second]]);
        }
      }
    }
  }
  return t;
}();

}  // namespace

bool VerhoeffValid(std::string_view digits) {
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // From the rightmost digit (position 0) leftwards, two digits per step.
  const std::size_t n = digits.size();
  int check = 0;
  std::size_t position = 0;
  for (; position + 2 <= n; position += 2) {
    const int first = digits[n - 1 - position] - '0';
    const int second = digits[n - 2 - position] - '0';
    check = kVerhoeffPair[position / 2 % 4][check][10 * first + second];
  }
  if (position < n) {
    check = kVerhoeffMultiply[check][kVerhoeffPermute[position % 8][digits[0] - '0']];
  }
  return check == 0;
}

}  // namespace kestrune
