/*
 * Turns text into bit masks of byte classes, 64 bytes at a time, and runs the marking loop built
 * on them in the variant that suits the processor. Each instruction set has a namespace with its
 * own Classify, and the .inc bodies included after it compile against that namespace's helpers.
 * RunPrepass picks the variant once and RunPrepassOn dispatches to it. The Classify variants have
 * to agree bit for bit, except that the AVX-512 one leaves three digit classes unset.
 */
#include "detect/prepass.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrune {
namespace {

// Everything on the path of one block is inlined into its instruction set's loop.
#define KS_INLINE inline __attribute__((always_inline))

/// Byte classes of one 64-byte block, one bit per byte.
struct Classes {
  std::uint64_t digit = 0;      ///< 0 to 9
  std::uint64_t digit6to9 = 0;  ///< 6 to 9
  std::uint64_t digit2to9 = 0;  ///< 2 to 9
  std::uint64_t brandable = 0;  ///< 2 to 6 and 8: the first digits of card brands
  std::uint64_t sep = 0;        ///< space or hyphen
  std::uint64_t space = 0;      ///< space
  std::uint64_t upper = 0;      ///< A to Z
  std::uint64_t at = 0;         ///< @
  std::uint64_t percent = 0;    ///< %
  std::uint64_t semicolon = 0;  ///< ;
  std::uint64_t c = 0, v = 0, d = 0, y = 0, o = 0, r = 0;  ///< these letters in either case
  std::uint64_t lineFeed = 0;
};

namespace scalar {

// States the classes as plain byte comparisons, which the vector variants must reproduce. It reads
// 64 bytes from p, so a shorter rest of text cannot be passed directly.
KS_INLINE void Classify(const char* p, Classes& k) {
  // The tests below only add bits, so marks left from an earlier block would survive without this
  // reset.
  k = Classes{};
  for (int i = 0; i < 64; ++i) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    const std::uint64_t bit = 1ull << i;
    // Setting bit 0x20 turns a capital into its small letter: 'C' (0x43) becomes 'c' (0x63). For
    // each letter tested below, just its two cases fold to it.
    const unsigned char folded = b | 0x20;
    if (b >= '0' && b <= '9') k.digit |= bit;
    if (b >= '6' && b <= '9') k.digit6to9 |= bit;
    if (b >= '2' && b <= '9') k.digit2to9 |= bit;
    if ((b >= '2' && b <= '6') || b == '8') k.brandable |= bit;
    if (b == ' ' || b == '-') k.sep |= bit;
    if (b == ' ') k.space |= bit;
    if (b >= 'A' && b <= 'Z') k.upper |= bit;
    if (b == '@') k.at |= bit;
    if (b == '%') k.percent |= bit;
    if (b == ';') k.semicolon |= bit;
    if (folded == 'c') k.c |= bit;
    if (folded == 'v') k.v |= bit;
    if (folded == 'd') k.d |= bit;
    if (folded == 'y') k.y |= bit;
    if (folded == 'o') k.o |= bit;
    if (folded == 'r') k.r |= bit;
    if (b == '\n') k.lineFeed |= bit;
  }
}

// Each of these needs what the one before it defines.
// clang-format off
#include "detect/prepass_padded.inc"
#include "detect/prepass_bits.inc"
#include "detect/prepass_loop.inc"
// clang-format on

}  // namespace scalar

#if defined(__x86_64__)

namespace sse2 {

// One 64-byte block in four registers, x[0] holding the first 16 bytes.
struct Block {
  __m128i x[4];
};

// Each register yields 16 bits, placed in text order: a fills bits 0 to 15 and d bits 48 to 63, so
// byte 5 of c becomes bit 37.
KS_INLINE std::uint64_t Join(__m128i a, __m128i b, __m128i c, __m128i d) {
  const auto bits = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
  };
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

KS_INLINE std::uint64_t Equal(const Block& b, char ch) {
  const __m128i c = _mm_set1_epi8(ch);
  return Join(_mm_cmpeq_epi8(b.x[0], c), _mm_cmpeq_epi8(b.x[1], c), _mm_cmpeq_epi8(b.x[2], c),
              _mm_cmpeq_epi8(b.x[3], c));
}

// Tests lo <= byte <= lo + span, so span is the inclusive distance: '0' with 9 covers all ten
// digits. SSE2 has no unsigned byte comparison, so the minimum stands in for it: t equals min(t,
// span) exactly when t <= span. Bytes below lo wrap round to large values; '/' minus '0' is 255
// and fails.
KS_INLINE std::uint64_t InRange(const Block& b, char lo, char span) {
  const auto one = [&](__m128i x) {
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t);
  };
  return Join(one(b.x[0]), one(b.x[1]), one(b.x[2]), one(b.x[3]));
}

KS_INLINE void Classify(const char* p, Classes& k) {
  Block b, f;
  const __m128i fold = _mm_set1_epi8(0x20);
  for (int i = 0; i < 4; ++i) {
    // Unaligned loads, so a block may start at any address.
    b.x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    f.x[i] = _mm_or_si128(b.x[i], fold);
  }
  k.digit = InRange(b, '0', 9);
  k.digit6to9 = InRange(b, '6', 3);
  k.digit2to9 = InRange(b, '2', 7);
  // A span of 4 from '2' ends at '6'; '8' is added separately because '7' must stay out.
  k.brandable = InRange(b, '2', 4) | Equal(b, '8');
  k.space = Equal(b, ' ');
  k.sep = k.space | Equal(b, '-');
  k.upper = InRange(b, 'A', 25);
  k.at = Equal(b, '@');
  k.percent = Equal(b, '%');
  k.semicolon = Equal(b, ';');
  k.c = Equal(f, 'c');
  k.v = Equal(f, 'v');
  k.d = Equal(f, 'd');
  k.y = Equal(f, 'y');
  k.o = Equal(f, 'o');
  k.r = Equal(f, 'r');
  // Classes other than letters are tested on the unfolded bytes, since folding would turn a line
  // feed (0x0A) into '*' (0x2A).
  k.lineFeed = Equal(b, '\n');
}

// Each of these needs what the one before it defines.
// clang-format off
#include "detect/prepass_padded.inc"
#include "detect/prepass_bits.inc"
#include "detect/prepass_loop.inc"
// clang-format on

}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt")
#endif

namespace avx2 {

// The same subtract-and-minimum test as in the SSE2 variant, because AVX2 has no unsigned byte
// comparison either. It returns a vector, which the caller passes to Join.
KS_INLINE __m256i InRange(__m256i x, char lo, char span) {
  const __m256i t = _mm256_sub_epi8(x, _mm256_set1_epi8(lo));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(span)), t);
}

// The movemask result is a signed int, negative when byte 31 matches. Going through uint32_t stops
// sign extension, which would otherwise set bits 32 to 63 for the low half as well.
KS_INLINE std::uint64_t Join(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

KS_INLINE std::uint64_t Equal(__m256i lo, __m256i hi, char ch) {
  const __m256i c = _mm256_set1_epi8(ch);
  return Join(_mm256_cmpeq_epi8(lo, c), _mm256_cmpeq_epi8(hi, c));
}

KS_INLINE void Classify(const char* p, Classes& k) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i flo = _mm256_or_si256(lo, fold);
  const __m256i fhi = _mm256_or_si256(hi, fold);
  k.digit = Join(InRange(lo, '0', 9), InRange(hi, '0', 9));
  k.digit6to9 = Join(InRange(lo, '6', 3), InRange(hi, '6', 3));
  k.digit2to9 = Join(InRange(lo, '2', 7), InRange(hi, '2', 7));
  k.brandable = Join(InRange(lo, '2', 4), InRange(hi, '2', 4)) | Equal(lo, hi, '8');
  k.space = Equal(lo, hi, ' ');
  k.sep = k.space | Equal(lo, hi, '-');
  k.upper = Join(InRange(lo, 'A', 25), InRange(hi, 'A', 25));
  k.at = Equal(lo, hi, '@');
  k.percent = Equal(lo, hi, '%');
  k.semicolon = Equal(lo, hi, ';');
  k.c = Equal(flo, fhi, 'c');
  k.v = Equal(flo, fhi, 'v');
  k.d = Equal(flo, fhi, 'd');
  k.y = Equal(flo, fhi, 'y');
  k.o = Equal(flo, fhi, 'o');
  k.r = Equal(flo, fhi, 'r');
  k.lineFeed = Equal(lo, hi, '\n');
}

// Each of these needs what the one before it defines.
// clang-format off
#include "detect/prepass_padded.inc"
#include "detect/prepass_bits.inc"
#include "detect/prepass_loop.inc"
// clang-format on

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(                                                      \
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt,lzcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")
#endif

namespace avx512 {

// The comparison yields the 64-bit mask directly, bit i for byte i, so this variant needs no Join.
KS_INLINE std::uint64_t Equal(__m512i x, char ch) {
  return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(ch));
}

// AVX-512BW compares unsigned bytes itself, so only the wrapping subtraction remains of the range
// test.
KS_INLINE std::uint64_t InRange(__m512i x, char lo, char span) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(lo)), _mm512_set1_epi8(span));
}

// Shared by full and partial blocks, so both follow the same rules. The three classes it does not
// assign keep the value k came with, which is zero in a fresh Classes.
KS_INLINE void ClassifyVector(__m512i x, Classes& k) {
  const __m512i f = _mm512_or_si512(x, _mm512_set1_epi8(0x20));
  // The lanes loop tests single digits in the text itself, so the three
  // classes of digits 6 to 9, 2 to 9 and brand digits stay empty here.
  k.digit = InRange(x, '0', 9);
  k.space = Equal(x, ' ');
  k.sep = k.space | Equal(x, '-');
  k.upper = InRange(x, 'A', 25);
  k.at = Equal(x, '@');
  k.percent = Equal(x, '%');
  k.semicolon = Equal(x, ';');
  k.c = Equal(f, 'c');
  k.v = Equal(f, 'v');
  k.d = Equal(f, 'd');
  k.y = Equal(f, 'y');
  k.o = Equal(f, 'o');
  k.r = Equal(f, 'r');
  k.lineFeed = Equal(x, '\n');
}

KS_INLINE void Classify(const char* p, Classes& k) { ClassifyVector(_mm512_loadu_si512(p), k); }

/// A masked load reads only the n bytes that exist; the others are zero.
KS_INLINE void ClassifyPartial(const char* p, std::size_t n, Classes& k) {
  // With n = 5 the mask is 0x1F, and with n = 0 it is empty. n must stay below 64, as a shift by
  // 64 is undefined; a full block goes through Classify. The zero bytes fall into no class, even
  // after folding to 0x20, so they count as absent.
  ClassifyVector(_mm512_maskz_loadu_epi8((std::uint64_t{1} << n) - 1, p), k);
}

#include "detect/prepass_bits.inc"
#include "detect/prepass_lanes.inc"

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__

// Tests from the widest set down. SSE2 needs no test because it is part of every x86-64 processor.
PrepassIsa BestIsa() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // Both features are required because the avx512 namespace is compiled with both enabled.
  // PrepassIsaAvailable makes the same test, and the two must stay in step.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2")) {
    return PrepassIsa::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? PrepassIsa::kAvx2 : PrepassIsa::kSse2;
#else
  return PrepassIsa::kScalar;
#endif
}

}  // namespace

bool PrepassIsaAvailable(PrepassIsa isa) {
  switch (isa) {
    case PrepassIsa::kScalar:
      return true;
#if defined(__x86_64__)
    case PrepassIsa::kSse2:
      return true;
    case PrepassIsa::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case PrepassIsa::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
#endif
    // In a build for another architecture the x86 values have no case of their own and are
    // reported as unavailable here.
    default:
      return false;
  }
}

// Does not check the processor: running a variant it lacks ends in an illegal instruction, so
// callers ask PrepassIsaAvailable first.
void RunPrepassOn(PrepassIsa isa, const char* text, std::size_t size, PrepassMode mode,
                  PrepassSink& sink) {
  switch (isa) {
#if defined(__x86_64__)
    case PrepassIsa::kAvx512:
      avx512::RunLanes(text, size, mode, sink);
      return;
    case PrepassIsa::kAvx2:
      avx2::Run(text, size, mode, sink);
      return;
    case PrepassIsa::kSse2:
      sse2::Run(text, size, mode, sink);
      return;
#endif
    // Takes kScalar and, in builds for other architectures, every other value too.
    default:
      scalar::Run(text, size, mode, sink);
      return;
  }
}

void RunPrepass(const char* text, std::size_t size, PrepassMode mode, PrepassSink& sink) {
  // Detection runs once, on the first call; initialisation of a local static is thread-safe, so
  // threads may make that first call together.
  static const PrepassIsa kBest = BestIsa();
  RunPrepassOn(kBest, text, size, mode, sink);
}

}  // namespace kestrune
