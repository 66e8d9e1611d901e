// Portable UTF-8 and UTF-16 conversions.
#include "common/unicode.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/byte_words.h"

namespace tavrelo::unicode {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct DecodedSequence {
  char32_t codePoint;  // kReplacementCharacter when malformed
  std::size_t length;  // bytes consumed, at least 1
  bool wellFormed = true;
};

// Decodes the sequence at the start of `text` (not empty). A malformed
// sequence consumes its maximal well-formed prefix, or one byte.
DecodedSequence DecodeOne(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {lead, 1};

  std::size_t trailCount;
  char32_t codePoint;
  // The range the first trail byte must lie in excludes overlong forms,
  // surrogates and values past U+10FFFF (Unicode, table 3-7).
  std::uint8_t firstTrailLow = 0x80;
  std::uint8_t firstTrailHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) firstTrailLow = 0xA0;
    if (lead == 0xED) firstTrailHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) firstTrailLow = 0x90;
    if (lead == 0xF4) firstTrailHigh = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i <= trailCount; ++i) {
    if (i >= text.size()) return {kReplacementCharacter, i, false};
    const auto trail = static_cast<std::uint8_t>(text[i]);
    const std::uint8_t low = i == 1 ? firstTrailLow : 0x80;
    const std::uint8_t high = i == 1 ? firstTrailHigh : 0xBF;
    if (trail < low || trail > high) return {kReplacementCharacter, i, false};
    codePoint = (codePoint << 6) | (trail & 0x3F);
  }
  return {codePoint, trailCount + 1};
}

#if defined(__SSE2__)
// The 16 bytes of a text shorter than 16 bytes, then zeros: overlapping
// word loads, none past the text's end, rather than a byte loop.
__m128i LoadShortText(const char* data, std::size_t size) {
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
    low = scan::LoadWord(data);
    if (size > 8) high = scan::LoadWord(data + size - 8) >> (8 * (16 - size));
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
std::ptrdiff_t Utf16LengthOfAsciiOrTwoByteText(std::string_view text) {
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
    continuations += scan::CountBits(std::uint32_t{trailing});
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

// How many units at the start of `text` are ASCII, eight at a time where
// SSE2 is there: queries and directories mostly are, and are converted on
// every call.
std::size_t AsciiUnitsAtStart(std::u16string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i units =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, notAscii),
                                          _mm_setzero_si128())) != 0xFFFF) {
      break;
    }
  }
#endif
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

}  // namespace

char* WriteUtf8FromUtf16(std::u16string_view text, char* bytes) {
  const auto put = [&](char32_t value) { *bytes++ = static_cast<char>(value); };
  const std::size_t ascii = AsciiUnitsAtStart(text);
  for (std::size_t i = 0; i < ascii; ++i) *bytes++ = static_cast<char>(text[i]);
  for (std::size_t i = ascii; i < text.size(); ++i) {
    char32_t codePoint = text[i];
    if (codePoint < 0x80) {
      put(codePoint);
      continue;
    }
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      codePoint =
          0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      codePoint = kReplacementCharacter;
    }
    if (codePoint < 0x800) {
      put(0xC0 | (codePoint >> 6));
    } else {
      if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
      } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
      }
      put(0x80 | ((codePoint >> 6) & 0x3F));
    }
    put(0x80 | (codePoint & 0x3F));
  }
  return bytes;
}

void AppendUtf8FromUtf16(std::u16string_view text, std::string& out) {
  // Written into room for the most bytes the text can take (three a unit; a
  // pair takes four for its two), which is cut to size at the end, rather
  // than appended one by one.
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  char* const first = out.data() + start;
  out.resize(start +
             static_cast<std::size_t>(WriteUtf8FromUtf16(text, first) - first));
}

void AppendUtf16FromUtf8(std::string_view text, std::u16string& out) {
  // No sequence, malformed or not, gives more units than it has bytes: the
  // units are written into room for as many, which is cut to size at the
  // end, rather than appended one by one.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char16_t* const first = out.data() + start;
  char16_t* units = first;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // Plain ASCII sixteen bytes at a time, each byte widened to its unit.
    while (i + 16 <= size) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (_mm_movemask_epi8(chunk) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(units),
                       _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 8),
                       _mm_unpackhi_epi8(chunk, zero));
      units += 16;
      i += 16;
    }
    if (i == size) break;
#endif
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      *units++ = lead;
      ++i;
      continue;
    }
    // Two-byte characters (most accented letters) without a call.
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size &&
        (bytes[i + 1] & 0xC0) == 0x80) {
      *units++ =
          static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    const DecodedSequence decoded = DecodeOne(text.substr(i));
    if (decoded.codePoint < 0x10000) {
      *units++ = static_cast<char16_t>(decoded.codePoint);
    } else {
      const char32_t offset = decoded.codePoint - 0x10000;
      *units++ = static_cast<char16_t>(0xD800 + (offset >> 10));
      *units++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
    i += decoded.length;
  }
  out.resize(start + static_cast<std::size_t>(units - first));
}

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = AsciiUnitsAtStart(text); i < text.size(); ++i) {
    if (IsHighSurrogate(text[i])) {
      if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return true;
      ++i;
    } else if (IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

std::optional<std::size_t> FirstIllFormedSequence(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedSequence decoded = DecodeOne(text.substr(i));
    if (!decoded.wellFormed) return i;
    i += decoded.length;
  }
  return std::nullopt;
}

std::ptrdiff_t QuickUtf16LengthOfCleanUtf8(std::string_view text) {
#if defined(__SSE2__)
  return Utf16LengthOfAsciiOrTwoByteText(text);
#else
  (void)text;
  return -1;
#endif
}

std::ptrdiff_t Utf16LengthOfCleanUtf8(std::string_view text) {
  // Saves check every line of the file with this. Most lines are ASCII
  // with a few two-byte characters, judged 16 bytes at a time; the rest is
  // judged below: plain ASCII in runs (FindStopByte's vectors or words),
  // and two-byte characters without a call.
  const std::ptrdiff_t quick = QuickUtf16LengthOfCleanUtf8(text);
  if (quick >= 0) return quick;
  std::ptrdiff_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plainEnd = scan::PlainAsciiEnd(text, i);
    units += static_cast<std::ptrdiff_t>(plainEnd - i);
    i = plainEnd;
    if (i == text.size()) break;
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      if (lead == 0) return -1;
      ++units;
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < text.size() &&
        (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      ++units;
      i += 2;
      continue;
    }
    const DecodedSequence decoded = DecodeOne(text.substr(i));
    if (!decoded.wellFormed) return -1;
    units += decoded.codePoint >= 0x10000 ? 2 : 1;
    i += decoded.length;
  }
  return units;
}

std::size_t Utf8LengthOf(std::u16string_view text) {
  std::size_t bytes = AsciiUnitsAtStart(text);
  for (std::size_t i = bytes; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() &&
               IsLowSurrogate(text[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

}  // namespace tavrelo::unicode
