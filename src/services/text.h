// Text fields and the operations on them. Every name, line and message of the
// program lives in one of two field kinds, and these operations define their
// edge behaviour to the character: padding, cutting, which bytes count as blank.
#ifndef LSTPRUNE_SERVICES_TEXT_H_
#define LSTPRUNE_SERVICES_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lstprune {

// A text value: 8-bit characters with a length, no code page. Positions count
// from 1 in the operations below; a search that finds nothing gives 0.
using Text = std::string_view;

// Always exactly N characters, filled with blanks.
template <std::size_t N>
struct FixedText {
  char chars[N];
  FixedText() { std::memset(chars, ' ', N); }
  Text value() const { return Text(chars, N); }
};

// At most N - 1 characters followed by a NUL; reads as the characters before
// its first NUL.
template <std::size_t N>
struct TermText {
  char chars[N] = {};
  Text value() const { return Text(chars, strnlen(chars, N)); }
};

// A 64-byte name field: every name and path of the program (63 characters).
using NameField = TermText<64>;
// The 255-character record of every line file.
using LineField = FixedText<255>;

template <std::size_t N>
void Assign(Text text, FixedText<N>* field) {
  std::size_t n = text.size() < N ? text.size() : N;
  // An empty text may have no storage at all (a slice past the end).
  if (n != 0) std::memmove(field->chars, text.data(), n);
  std::memset(field->chars + n, ' ', N - n);
}

template <std::size_t N>
void Assign(Text text, TermText<N>* field) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n != 0) std::memmove(field->chars, text.data(), n);
  field->chars[n] = '\0';
}

std::string Join(Text a, Text b);
std::string Join(std::initializer_list<Text> parts);
// Drops trailing blanks (32 only); a trailing tab or NUL stays.
Text TrimRight(Text text);
// Drops leading TAB, LF, VT, FF, CR and blanks, then pads with blanks to the
// former length.
std::string TrimLeft(Text text);
// Only a to z change.
std::string Upper(Text text);
Text Slice(Text text, std::size_t start, std::size_t count);
std::size_t Find(Text needle, Text text);
// How many bytes from the start of `text` are none of the four: the run that
// a reader or writer can take in one piece. Sixteen bytes a step where the
// processor has SSE2, eight elsewhere: listings and reports go through it
// byte for byte.
inline std::size_t SpanWithout(Text text, char a, char b, char c, char d) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
  for (; run + 16 <= n; run += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + run));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
    if (int bits = _mm_movemask_epi8(hits); bits != 0) return run + __builtin_ctz(bits);
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  auto spread = [](char x) { return kOnes * static_cast<unsigned char>(x); };
  for (; run + 8 <= n; run += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + run, 8);
    if ((zero_byte(w ^ spread(a)) | zero_byte(w ^ spread(b)) | zero_byte(w ^ spread(c)) |
         zero_byte(w ^ spread(d))) != 0) {
      break;
    }
  }
  while (run < n && p[run] != a && p[run] != b && p[run] != c && p[run] != d) ++run;
  return run;
}
// Copies a short text (at most a record) in a few overlapping word moves: for
// a copy of a line, the string instruction a compiler may put in instead
// costs more to start than the whole copy.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    char chunk[16];
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(chunk, from + i, 16);
      std::memcpy(to + i, chunk, 16);
    }
    std::memcpy(chunk, from + n - 16, 16);
    std::memcpy(to + n - 16, chunk, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}
// Equal once trailing blanks and NULs are disregarded; case matters.
bool SameText(Text a, Text b);
// The name that a file operation hands to the host: the source up to its
// first blank at or after `blank_from`, a to z in upper case.
std::string FileNameOf(Text source, std::size_t blank_from = 0);
std::string DecimalText(long number);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_TEXT_H_
