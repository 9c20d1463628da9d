#include "host/cp437.h"

#include <cstdint>
#include <cstring>

namespace lstprune::host {

namespace {

// The characters of CP437's bytes 128 to 255.
constexpr char32_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Upper case as DOS gives it: a to z, and the letters that CP437 has in both
// cases (the others have no capital there and stay).
char32_t FoldAsDos(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  switch (c) {
    case 0x00E4:  // ä
    case 0x00F6:  // ö
    case 0x00FC:  // ü
    case 0x00E9:  // é
    case 0x00E5:  // å
    case 0x00E6:  // æ
    case 0x00E7:  // ç
    case 0x00F1:  // ñ
      return c - 0x20;
    default:
      return c;
  }
}

void Append(char32_t c, std::string* key) {
  c = FoldAsDos(c);
  if (c < 0x80) {
    key->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    key->push_back(static_cast<char>(0xC0 | (c >> 6)));
    key->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    key->push_back(static_cast<char>(0xE0 | (c >> 12)));
    key->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    key->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    key->push_back(static_cast<char>(0xF0 | (c >> 18)));
    key->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    key->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    key->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool HasHighBytes(std::string_view name) {
  // Eight bytes a step: every name of a directory goes through here.
  const char* p = name.data();
  std::size_t n = name.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) != 0;
}

std::string KeyOfCp437(std::string_view name) {
  std::string key;
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    Append(b < 128 ? char32_t{b} : kHighHalf[b - 128], &key);
  }
  return key;
}

bool KeyOfUtf8(std::string_view name, std::string* key) {
  key->clear();
  for (std::size_t i = 0; i < name.size();) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    int more = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0 || name.size() - i <= static_cast<std::size_t>(more)) return false;
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no valid UTF-8.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    Append(c, key);
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace lstprune::host
