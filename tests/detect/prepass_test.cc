#include "detect/prepass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "expect.h"

namespace kestrune {
namespace {

/// Every mark of a pass, as (kind, position) pairs, plus the line counts.
struct Recorder final : PrepassSink {
  std::vector<std::uint64_t> seen;
  void OnBlock(std::size_t blockStart, const EventMasks& m, const LineFeeds& feeds) override {
    seen.insert(seen.end(),
                {blockStart, m.track, m.card, m.keyword, m.at, m.aadhaar, m.phone, m.taxPan,
                 m.passport, m.findings, feeds.mask, feeds.before, feeds.lineStart});
  }
};

std::vector<std::uint64_t> MarksOn(PrepassIsa isa, std::string_view text, PrepassMode mode) {
  Recorder r;
  RunPrepassOn(isa, text.data(), text.size(), mode, r);
  return r.seen;
}

TEST(PrepassTest, InstructionSetsAgree) {
  std::string text = bench::RandomAdversarialText(5, 4000);
  bench::CorpusOptions options;
  options.totalBytes = 1 << 20;
  options.files = 8;
  bench::GenerateCorpus(options, [&](bench::CorpusFile f) { text += f.content; });
  const PrepassMode modes[] = {{{true, true}, true, true},
                               {{true, true}, false, false},
                               {{true, false}, true, false},
                               {{false, true}, false, true}};
  for (const PrepassMode& mode : modes) {
    // Lengths that end inside, at and just past a block.
    for (std::size_t size : {text.size(), text.size() - 1, std::size_t{129}, std::size_t{64},
                             std::size_t{63}, std::size_t{1}, std::size_t{0}}) {
      const std::string_view part(text.data(), size);
      const auto scalar = MarksOn(PrepassIsa::kScalar, part, mode);
      for (PrepassIsa isa : {PrepassIsa::kSse2, PrepassIsa::kAvx2, PrepassIsa::kAvx512}) {
        if (!PrepassIsaAvailable(isa)) continue;
        EXPECT_EQ(MarksOn(isa, part, mode), scalar)
            << "instruction set " << static_cast<int>(isa) << ", size " << size;
      }
    }
  }
}

// Each snippet is placed at every offset across two block boundaries, and
// across the boundary of the 64-block chunks the widest pre-pass works in,
// between letters that belong to no class; its mark must stand exactly where
// expected.
TEST(PrepassTest, MarksLandOnTheirFirstByteAcrossBlocks) {
  enum Kind { kTrack, kCard, kKeyword, kAt, kAadhaar, kPhone, kTaxPan, kPassport };
  struct Case {
    std::string snippet;
    Kind kind;
    std::vector<std::size_t> at;  // positions in the snippet
  };
  const Case cases[] = {
      {"9876543210", kPhone, {0}},
      {"98765432101", kPhone, {}},
      {"5876543210", kPhone, {}},
      {"4111 1111 1111 1111", kCard, {0}},
      {"1111 1111 1111 1111", kCard, {}},                       // no brand begins with 1
      {"1111-1111-1111-1111-4111-1111-1111-1111", kCard, {0}},  // a second candidate
      {"2024-03-12 10", kCard, {}},                             // 10 digits only
      {"2341 2341 2346", kAadhaar, {0}},
      {"2341 23412346", kAadhaar, {0}},
      {"23412341 2346", kAadhaar, {0}},
      {"234123412346", kAadhaar, {0}},
      {"2341  2341 2346", kAadhaar, {}},
      {"0123 4567 8901", kAadhaar, {0}},  // a match that takes a delimiter
      {"ABCPE1234F", kTaxPan, {5}},
      {"K1234567", kPassport, {1}},
      {"K12345678", kPassport, {}},
      {"ab@cd.ef", kAt, {2}},
      {"%B411111111111^", kTrack, {0}},
      {";411111111111=", kTrack, {0}},
      {"CVV", kKeyword, {0}},
      {"card verification", kKeyword, {2}},
      {"security code", kKeyword, {7}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> offsets;
    for (std::size_t o = 0; o < 140; ++o) offsets.push_back(o);
    for (std::size_t o = 4096 - 80; o < 4096 + 16; ++o) offsets.push_back(o);
    for (const std::size_t offset : offsets) {
      const std::string text = std::string(offset, 'x') + c.snippet + std::string(70, 'x');
      Recorder r;
      RunPrepass(text.data(), text.size(), PrepassMode{{true, true}, false, false}, r);
      std::vector<std::size_t> got;
      for (std::size_t i = 0; i < r.seen.size(); i += 13) {
        for (std::uint64_t bits = r.seen[i + 1 + c.kind]; bits != 0; bits &= bits - 1) {
          got.push_back(r.seen[i] + static_cast<std::size_t>(__builtin_ctzll(bits)) - offset);
        }
      }
      EXPECT_EQ(got, c.at) << "snippet " << Shown(c.snippet) << " at offset " << offset;
    }
  }
}

}  // namespace
}  // namespace kestrune
