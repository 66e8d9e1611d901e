// Searches of a line's bytes sixteen at a time (SSE2) or eight, as one
// 64-bit word: for short lines, faster than a byte loop and than some C
// runtimes' memchr (msvcrt's looks at one byte at a time).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrelo::platform {

inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The bytes a search stops at.
enum class StopAt {
  kZero,          // a zero byte
  kNotPlainAscii  // a zero byte, or one of 0x80 and above
};

// Marks the stopping bytes of a word with their high bits: the lowest mark
// is exact (only marks above a zero byte may be wrong).
template <StopAt kStop>
inline std::uint64_t StopMarks(std::uint64_t word) {
  const std::uint64_t zeros = (word - 0x0101010101010101u) & ~word;
  return (kStop == StopAt::kZero ? zeros : zeros | word) & 0x8080808080808080u;
}

#if defined(__SSE2__)
// One bit a byte of 16, set for the stopping ones: exact.
template <StopAt kStop>
inline unsigned StopMarks(__m128i bytes) {
  const int zeros =
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(
      kStop == StopAt::kZero ? zeros : zeros | _mm_movemask_epi8(bytes));
}
#endif

// Where the first stopping byte from `at` on is, or the size when there is
// none: a vector of 16 bytes (with SSE2) or a word of 8 at a time, and the
// last few bytes as one more, which overlaps bytes already looked at,
// rather than one by one. Never before `at`; a byte that does not stop
// only when a zero byte lies within the seven bytes before `at`.
template <StopAt kStop>
inline std::size_t FindStopByte(std::string_view bytes, std::size_t at) {
  static_assert(std::endian::native == std::endian::little,
                "the first byte of a word is its lowest");
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  const auto vectorAt = [&](std::size_t offset) {
    return StopMarks<kStop>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset)));
  };
  for (; at + 16 <= size; at += 16) {
    const unsigned marks = vectorAt(at);
    if (marks != 0)
      return at + static_cast<std::size_t>(std::countr_zero(marks));
  }
  if (at == size) return at;
  if (size >= 16) {
    const std::size_t last = size - 16;
    // The bytes before `at` are not this search's.
    const unsigned marks = vectorAt(last) & (~0u << (at - last));
    return marks == 0
               ? size
               : last + static_cast<std::size_t>(std::countr_zero(marks));
  }
#endif
  const auto firstMarked = [](std::uint64_t marks) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  };
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t marks = StopMarks<kStop>(LoadWord(data + at));
    if (marks != 0) return at + firstMarked(marks);
  }
  if (at == size) return at;
  if (size >= 8) {
    const std::size_t last = size - 8;
    const std::uint64_t marks = StopMarks<kStop>(LoadWord(data + last)) &
                                (~std::uint64_t{0} << (8 * (at - last)));
    return marks == 0 ? size : last + firstMarked(marks);
  }
  for (; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    if (byte == 0 || (kStop == StopAt::kNotPlainAscii && byte >= 0x80)) {
      return at;
    }
  }
  return at;
}

#if defined(__SSE2__)
// The bits set in a 16-bit mask; baseline x86 has no POPCNT instruction.
inline unsigned CountBits16(unsigned bits) {
  bits -= (bits >> 1) & 0x5555u;
  bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
  bits = (bits + (bits >> 4)) & 0x0F0Fu;
  return (bits + (bits >> 8)) & 0x1Fu;
}

// The 16 bytes of a text shorter than 16 bytes, then zeros: overlapping
// word loads, none past the text's end, rather than a byte loop.
inline __m128i LoadShortText(const char* data, std::size_t size) {
  const auto byteAt = [&](std::size_t at) {
    return std::uint64_t{static_cast<unsigned char>(data[at])} << (8 * at);
  };
  const auto word32At = [&](std::size_t at) {
    std::uint32_t word;
    std::memcpy(&word, data + at, sizeof word);
    return std::uint64_t{word} << (8 * at);
  };
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (size >= 8) {
    low = LoadWord(data);
    if (size > 8) high = LoadWord(data + size - 8) >> (8 * (16 - size));
  } else if (size >= 4) {
    low = word32At(0) | word32At(size - 4);
  } else if (size > 0) {
    low = byteAt(0) | byteAt(size / 2) | byteAt(size - 1);
  }
  return _mm_set_epi64x(static_cast<long long>(high),
                        static_cast<long long>(low));
}

// The UTF-16 length of text that holds only ASCII other than zero and
// well-formed two-byte sequences (most accented and Cyrillic letters),
// judged 16 bytes at a time; -1 for any other text, which a byte loop must
// judge.
inline std::ptrdiff_t Utf16LengthOfAsciiOrTwoByteText(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t continuations = 0;
  unsigned awaited = 0;  // 1: the last byte judged leads a sequence
  // Judges `length` bytes of `bytes`, from byte `skip` on.
  const auto judge = [&](__m128i bytes, unsigned skip, unsigned length) {
    const unsigned wanted = (1u << length) - 1;
    const auto bitsOf = [&](__m128i marks) {
      return (static_cast<unsigned>(_mm_movemask_epi8(marks)) >> skip) & wanted;
    };
    const unsigned zeros = bitsOf(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    const unsigned nonAscii = bitsOf(bytes);
    if ((zeros | nonAscii | awaited) == 0) return true;
    // As signed bytes, 0x80-0xBF lie below -64 and 0xC2-0xDF within
    // -62..-33.
    const unsigned trailing = bitsOf(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)));
    const unsigned leading =
        bitsOf(_mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)),
                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32))));
    // Every lead is followed by one continuation byte, and every
    // continuation byte follows a lead.
    if (zeros != 0 || (nonAscii & ~(trailing | leading)) != 0 ||
        trailing != (((leading << 1) | awaited) & wanted)) {
      return false;
    }
    continuations += CountBits16(trailing);
    awaited = (leading >> (length - 1)) & 1;
    return true;
  };
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    if (!judge(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), 0,
               16)) {
      return -1;
    }
  }
  if (at < size) {
    const auto rest = static_cast<unsigned>(size - at);
    // The last 16 bytes, of which those before `at` are judged already.
    const bool judged =
        size >= 16 ? judge(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                               data + size - 16)),
                           16 - rest, rest)
                   : judge(LoadShortText(data, size), 0, rest);
    if (!judged) return -1;
  }
  if (awaited != 0) return -1;
  return static_cast<std::ptrdiff_t>(size - continuations);
}
#endif

// Where the bytes from `at` on stop being ASCII other than zero.
inline std::size_t PlainAsciiEnd(std::string_view bytes, std::size_t at) {
  return FindStopByte<StopAt::kNotPlainAscii>(bytes, at);
}

}  // namespace tavrelo::platform
