// Text fields and the operations on them. Every name, line and message of the
// program lives in one of two field kinds, and these operations define their
// edge behaviour to the character: padding, cutting, which bytes count as blank.
#ifndef LSTPRUNE_SERVICES_TEXT_H_
#define LSTPRUNE_SERVICES_TEXT_H_

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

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
// Equal once trailing blanks and NULs are disregarded; case matters.
bool SameText(Text a, Text b);
// The name that a file operation hands to the host: the source up to its
// first blank at or after `blank_from`, a to z in upper case.
std::string FileNameOf(Text source, std::size_t blank_from = 0);
std::string DecimalText(long number);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_TEXT_H_
