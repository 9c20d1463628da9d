#include "front/command_line.h"

#include "services/console.h"

namespace lstprune {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == ',';
}

// Word n, counted from 1; empty past the last word.
Text Word(const std::vector<std::string>& words, std::size_t n) {
  return n <= words.size() ? Text(words[n - 1]) : Text();
}

// Leading white space and trailing blanks removed, upper case.
std::string TakeArgument(Text word) {
  return Upper(TrimRight(TrimLeft(word)));
}

}  // namespace

std::vector<std::string> SplitWords(Text tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t end = tail.size();
  for (;;) {
    while (i < end && IsSeparator(tail[i])) ++i;
    if (i == end) return words;
    std::string word;
    while (i < end && !IsSeparator(tail[i])) {
      if (tail[i] != '"') {
        word += tail[i++];
        continue;
      }
      ++i;  // a quoted part runs to its closing quote
      bool closed = false;
      while (i < end) {
        if (tail[i] == '"') {
          if (i + 1 < end && tail[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        word += tail[i++];
      }
      if (!closed) {
        words.push_back(word);
        return words;
      }
      break;  // the closing quote ends the word
    }
    words.push_back(word);
  }
}

namespace {

// A word like /msgs/uploads or /32bit\files is an absolute path, whatever
// option it begins with.
bool IsPath(Text word) {
  return word.size() > 1 && word[0] == '/' && word.find_first_of("/\\", 1) != Text::npos;
}

}  // namespace

bool HasOption(const std::vector<std::string>& words, Text option) {
  std::string wanted = Upper(option);
  for (const std::string& word : words) {
    if (IsPath(word)) continue;
    if (word.size() >= wanted.size() && Upper(Text(word).substr(0, wanted.size())) == wanted) {
      return true;
    }
  }
  return false;
}

RunMode ReadCommandLine(Text tail, RunSettings* settings, Pair* pair) {
  std::vector<std::string> words = SplitWords(tail);
  if (HasOption(words, "/32")) settings->OpenTest = true;
  if (HasOption(words, "/NOBACKUP")) settings->NoBackup = true;
  if (HasOption(words, "/Msg")) settings->NoticeMode = true;
  *pair = MakePair(TakeArgument(Word(words, 1)), TakeArgument(Word(words, 2)));

  Text a = pair->ShownDirectory;
  Text b = pair->ShownListing;
  if (a.empty()) return RunMode::kUsage;
  // "?" asks for the usage text, with or without a second word.
  if (a == "?") return RunMode::kHelp;
  if (b.empty() && a[0] != '@' && a[0] != '!') return RunMode::kUsage;
  if (a[0] == '@') return RunMode::kPairList;
  if (a[0] == '!') return RunMode::kDirectoryList;
  return RunMode::kSinglePair;
}

void WriteBanner() {
  ConsoleWrite("LstPrune v.1.0\r\n");
}

void WriteUsage() {
  static const char* const kLines[] = {
      "",
      "Syntax is:",
      "",
      "    LSTPRUNE directory listing",
      "             - check single directory/listing pair.",
      "    LSTPRUNE directory listing /Msg",
      "             - check single directory/listing pair, but instead",
      "               of removing file info listing, replace it with",
      "               \"*** File Not On Disk! ***",
      "    LSTPRUNE @list ",
      "             - check a list of directory/listing pairs, in the format",
      "               \"directory listing\", similar to that used on the command line",
      "               above.",
      "    LSTPRUNE !dir.lst",
      "             - check a PCBoard DIR.LST format file. Name and path are",
      "               not limited to DIR.LST.",
      "",
      "Example:",
      "    LSTPRUNE D:\\FILES\\WINDOWS C:\\PCB\\GEN\\DIR30.",
      "",
  };
  for (const char* line : kLines) ConsoleWrite(Join(line, kCrLf));
}

}  // namespace lstprune
