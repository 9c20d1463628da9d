// The command tail over arbitrary bytes: the word split, the options, the two
// arguments and the run mode, each held against a model written from the
// command line rules; and the tail rebuilt from split arguments gives them
// back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "front/command_line.h"
#include "fuzz/fuzz_support.h"
#include "host/command_tail.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

// The words of a tail, character by character through three states.
std::vector<std::string> ModelWords(std::string_view tail) {
  enum { kBetween, kInWord, kQuoted } state = kBetween;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    switch (state) {
      case kBetween:
        if (c == ' ' || c == ',') break;
        word.clear();
        if (c == '"') {
          state = kQuoted;
        } else {
          word += c;
          state = kInWord;
        }
        break;
      case kInWord:
        if (c == ' ' || c == ',') {
          words.push_back(word);
          state = kBetween;
        } else if (c == '"') {
          state = kQuoted;
        } else {
          word += c;
        }
        break;
      case kQuoted:
        if (c != '"') {
          word += c;
        } else if (i + 1 < tail.size() && tail[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          words.push_back(word);  // the closing quote ends the word
          state = kBetween;
        }
        break;
    }
  }
  if (state != kBetween) words.push_back(word);  // an open quote runs to the end
  return words;
}

bool StartsWithFolded(std::string_view word, std::string_view option) {
  if (word.size() < option.size()) return false;
  for (std::size_t i = 0; i < option.size(); ++i) {
    char a = word[i], b = option[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// A word that begins with '/' and holds a second '/' or a backslash is a path
// (/msgs/uploads), never the option it begins like.
bool ModelPath(std::string_view word) {
  return word.size() > 1 && word[0] == '/' &&
         word.find_first_of("/\\", 1) != std::string_view::npos;
}

bool ModelOption(const std::vector<std::string>& words, std::string_view option) {
  for (const std::string& w : words) {
    if (!ModelPath(w) && StartsWithFolded(w, option)) return true;
  }
  return false;
}

std::string WithoutTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An argument as it lands in its 64-byte field: leading white space and
// trailing blanks gone, a to z upper case, 63 characters, read up to a NUL.
std::string ModelArgument(const std::vector<std::string>& words, std::size_t n) {
  std::string s = n <= words.size() ? words[n - 1] : std::string();
  std::size_t lead = 0;
  while (lead < s.size() && (s[lead] == ' ' || (s[lead] >= 9 && s[lead] <= 13))) ++lead;
  s = WithoutTrailingBlanks(s.substr(lead));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (s.size() > 63) s.resize(63);
  if (std::size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

// The run mode as a table: what the first argument is, by the second one
// given or not. A lone first argument that names no list shows the usage.
RunMode ModelMode(const std::string& directory, const std::string& listing) {
  enum First { kNothing, kQuestion, kPairListName, kDirListName, kOther };
  static const RunMode kModes[][2] = {
      // second empty        second given
      {RunMode::kUsage, RunMode::kUsage},                  // nothing
      {RunMode::kHelp, RunMode::kHelp},                    // "?"
      {RunMode::kPairList, RunMode::kPairList},            // @list
      {RunMode::kDirectoryList, RunMode::kDirectoryList},  // !dir.lst
      {RunMode::kUsage, RunMode::kSinglePair},             // a directory
  };
  const std::string a = WithoutTrailingBlanks(directory);
  First first = a.empty()          ? kNothing
                : a == "?"         ? kQuestion
                : a.front() == '@' ? kPairListName
                : a.front() == '!' ? kDirListName
                                   : kOther;
  return kModes[first][WithoutTrailingBlanks(listing).empty() ? 0 : 1];
}

void CheckField(const NameField& field, const std::string& expected, const char* name) {
  std::string_view value = field.value();
  FUZZ_CHECK(value.size() <= 63, name);
  for (char c : value) FUZZ_CHECK(!(c >= 'a' && c <= 'z'), name);
  FUZZ_CHECK(value == expected,
             std::string(name) + " is " + Printable(value) + ", expected " + Printable(expected));
}

void CheckTail(std::string_view tail) {
  std::vector<std::string> words = SplitWords(tail);
  std::vector<std::string> model = ModelWords(tail);
  FUZZ_CHECK(words == model, Printable(tail));
  for (const char* option : {"/32", "/NOBACKUP", "/Msg", "/m", "x"}) {
    FUZZ_CHECK(HasOption(words, option) == ModelOption(model, option), option);
  }

  RunSettings settings;
  Pair pair = MakePair("stale", "stale");
  RunMode mode = ReadCommandLine(tail, &settings, &pair);

  std::string directory = ModelArgument(model, 1);
  if (std::string d = WithoutTrailingBlanks(directory); !d.empty() && d.back() == '\\') {
    d.pop_back();
    directory = d;
  }
  std::string listing = ModelArgument(model, 2);
  CheckField(pair.Directory, directory, "Directory");
  CheckField(pair.Listing, listing, "Listing");
  FUZZ_CHECK(settings.OpenTest == ModelOption(model, "/32"), "OpenTest");
  FUZZ_CHECK(settings.NoBackup == ModelOption(model, "/NOBACKUP"), "NoBackup");
  FUZZ_CHECK(settings.NoticeMode == ModelOption(model, "/MSG"), "NoticeMode");
  FUZZ_CHECK(!settings.BatchRun, "BatchRun");
  FUZZ_CHECK(mode == ModelMode(directory, listing), Printable(tail));
}

// The input as arguments separated by NUL bytes, commas taken out (a comma
// inside an argument separates words on purpose).
void CheckRoundTrip(std::string_view data) {
  std::vector<std::string> args;
  std::string arg;
  for (char c : data) {
    if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c == ',' ? ';' : c;
    }
  }
  if (!data.empty()) args.push_back(arg);
  std::vector<const char*> argv = {"lstprune"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::string tail = host::CommandTail(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(SplitWords(tail) == args, Printable(tail));
}

}  // namespace
}  // namespace lstprune::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lstprune::testing::CheckTail(bytes);
  lstprune::testing::CheckRoundTrip(bytes);
  return 0;
}
