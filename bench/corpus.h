#pragma once
// Deterministic test and benchmark material for the line and text scanner: a
// realistic folder of files (logs, customer exports, JSON lines, source code,
// prose, a few binary files and one large file without line feeds) and an
// adversarial set of lines aimed at the corners of the matching rules.
//
// Everything is a pure function of its seed and sizes: the same arguments give
// the same bytes on every machine and every run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::bench {

/// A small, fast, seedable generator (splitmix64). Deterministic everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  /// Uniform in [0, n); n > 0.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  /// Uniform in [lo, hi].
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  /// True with probability num/den.
  bool Chance(std::uint64_t num, std::uint64_t den) { return Below(den) < num; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }

 private:
  std::uint64_t state_;
};

/// One generated file: its path relative to the corpus root and its bytes.
struct CorpusFile {
  std::string path;
  std::string content;
};

struct CorpusOptions {
  std::uint64_t seed = 20240312;
  std::uint64_t totalBytes = 200ull << 20;  ///< approximate size of all files together
  int files = 1000;                         ///< approximate number of files
};

/// Generates the corpus file by file, in a fixed order, handing each to out.
/// Holds one file in memory at a time.
void GenerateCorpus(const CorpusOptions& options, const std::function<void(CorpusFile)>& out);

/// Hand-written lines at the corners of the rules: digit runs with single and
/// double separators, delimiters consumed between adjacent numbers, the long s
/// and the Kelvin sign in keywords, invalid UTF-8 and NUL bytes next to numbers,
/// carriage returns, very long lines.
std::vector<std::string> AdversarialLines();

/// Random lines built from the tokens the rules care about (digits, both
/// separators, capitals, "@", dots, track punctuation, keyword pieces, folded
/// letters, invalid bytes, NUL, CR), count lines joined by line feeds.
std::string RandomAdversarialText(std::uint64_t seed, std::size_t lines);

// Valid identifiers, for generators and tests that need them.

/// A Luhn-valid card number of the given prefix and length (digits only).
std::string CardNumber(Rng& rng, const std::string& prefix, int length);
/// A Luhn-valid card number of a randomly chosen brand and admissible length.
std::string AnyBrandCard(Rng& rng);
/// A Verhoeff-valid 12-digit Aadhaar-like number whose first digit is 2 to 9.
std::string AadhaarNumber(Rng& rng);
/// The Verhoeff check digit for digits.
char VerhoeffCheckDigit(const std::string& digits);

}  // namespace kestrune::bench
