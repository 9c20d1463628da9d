// The command line: words, options, the two arguments and the run mode.
#ifndef LSTPRUNE_FRONT_COMMAND_LINE_H_
#define LSTPRUNE_FRONT_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "services/text.h"

namespace lstprune {

enum class RunMode {
  kUsage,  // arguments missing
  kHelp,   // "?" asked for the usage text
  kSinglePair,
  kPairList,       // "@list"
  kDirectoryList,  // "!dir.lst"
};

// Blanks and commas separate words; double quotes group, and two of them in
// a quoted part stand for one.
std::vector<std::string> SplitWords(Text tail);
// Whether some word begins with the option, a to z in either case.
bool HasOption(const std::vector<std::string>& words, Text option);
// Sets the DOS option flags of *settings and the pair of the two arguments
// (for a list run, the first names the list) from the command tail, and
// chooses the run mode.
RunMode ReadCommandLine(Text tail, RunSettings* settings, Pair* pair);

void WriteBanner();
void WriteUsage();

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_COMMAND_LINE_H_
