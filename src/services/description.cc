// Description lines from a FILE_ID.DIZ or DESC.SDI: cleaned byte by byte,
// then split to the listing's width.
#include "services/description.h"

namespace lstprune {
namespace {

constexpr char kEscape = 27;

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Adds one cleaned line as pieces of at most kDescriptionWidth, until the
// entry has its lines.
void AddPieces(std::string_view line, std::vector<std::string>* lines) {
  std::string_view rest = WithoutTrailingBlanks(line);
  while (rest.size() > kDescriptionWidth && lines->size() < kDescriptionLines) {
    // Text must stand before the split blank: indentation is no piece.
    std::size_t text_from = rest.find_first_not_of(' ');
    std::size_t split = kDescriptionWidth;
    while (split > text_from && rest[split] != ' ') --split;
    std::string_view piece, next;
    if (split > text_from) {
      piece = rest.substr(0, split);
      next = rest.substr(split + 1);
    } else {
      piece = rest.substr(0, kDescriptionWidth);
      next = rest.substr(kDescriptionWidth);
    }
    piece = WithoutTrailingBlanks(piece);
    if (!piece.empty()) lines->emplace_back(piece);
    rest = WithoutLeadingBlanks(next);
  }
  if (!rest.empty() && lines->size() < kDescriptionLines) lines->emplace_back(rest);
}

}  // namespace

std::vector<std::string> DescriptionLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  enum { kText, kAfterEscape, kInSequence } state = kText;
  for (std::size_t i = 0; i < bytes.size() && lines.size() < kDescriptionLines; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (state == kAfterEscape) {
      state = kText;
      if (c == '[') {
        state = kInSequence;
        continue;
      }
    } else if (state == kInSequence) {
      if (c >= 0x20 && c <= 0x3F) continue;  // parameters and intermediates
      state = kText;
      if (c >= 0x40 && c <= 0x7E) continue;  // the final byte
      // Cut short: this byte counts as text again.
    }
    if (c == '\n') {
      AddPieces(line, &lines);
      line.clear();
    } else if (c == '\t') {
      line += ' ';
    } else if (c == kEscape) {
      state = kAfterEscape;
    } else if (c >= 32 && c != 127) {
      line += static_cast<char>(c);
    }
  }
  AddPieces(line, &lines);
  return lines;
}

}  // namespace lstprune
