#include "services/text.h"

#include <cstring>

namespace lstprune {

std::string Join(Text a, Text b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b);
  return joined;
}

std::string Join(std::initializer_list<Text> parts) {
  std::size_t size = 0;
  for (Text part : parts) size += part.size();
  std::string joined;
  joined.reserve(size);
  for (Text part : parts) joined.append(part);
  return joined;
}

Text TrimRight(Text text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

static bool IsWhiteSpace(char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

std::string TrimLeft(Text text) {
  std::size_t skip = 0;
  while (skip < text.size() && IsWhiteSpace(text[skip])) ++skip;
  std::string trimmed(text.substr(skip));
  trimmed.append(skip, ' ');
  return trimmed;
}

std::string Upper(Text text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

Text Slice(Text text, std::size_t start, std::size_t count) {
  if (start == 0) start = 1;
  if (start - 1 > text.size()) return Text();
  return text.substr(start - 1, count);
}

std::size_t Find(Text needle, Text text) {
  if (needle.empty() || text.empty() || needle.size() > text.size()) return 0;
  if (needle.size() == 1) {
    // The common case, twice for every line of a listing.
    const void* at = std::memchr(text.data(), needle[0], text.size());
    return at == nullptr ? 0 : static_cast<const char*>(at) - text.data() + 1;
  }
  std::size_t at = text.find(needle);
  return at == Text::npos ? 0 : at + 1;
}

static Text TrimBlanksAndNuls(Text text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return text.substr(0, n);
}

bool SameText(Text a, Text b) {
  return TrimBlanksAndNuls(a) == TrimBlanksAndNuls(b);
}

std::string FileNameOf(Text source, std::size_t blank_from) {
  std::size_t blank = source.find(' ', blank_from);
  if (blank != Text::npos) source = source.substr(0, blank);
  return Upper(source);
}

std::string DecimalText(long number) {
  return std::to_string(number);
}

}  // namespace lstprune
