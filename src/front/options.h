// lstprune's own long options: taken out of the arguments before the DOS
// command tail is formed, so that the DOS command line reads as if they were
// not there.
#ifndef LSTPRUNE_FRONT_OPTIONS_H_
#define LSTPRUNE_FRONT_OPTIONS_H_

#include <span>
#include <string>
#include <vector>

#include "cleaner/settings.h"
#include "services/text.h"

namespace lstprune {

// One row of the option table.
struct LongOption {
  Text name;        // without the leading "--"
  Text value_name;  // empty when the option takes no value; shown by --help
  Text help;        // one line of --help
  // Options that cannot be given with this one, separated by blanks, without
  // their "--".
  Text excludes;
  // Puts the value into the settings; false when the value is invalid. Called
  // once for every time the option is given, in order, so that the last value
  // counts unless the setter adds values up.
  bool (*set)(Text value, RunSettings* settings);
  // For an option that only switches something on: the setting, in place of
  // a setter.
  bool RunSettings::*flag = nullptr;
};

// Every long option of the program.
std::span<const LongOption> OptionTable();

enum class OptionsVerdict {
  kRun,      // settings set, DOS arguments gathered
  kHelp,     // --help was given
  kVersion,  // --version was given
  kWrong,    // *problem says what is wrong
};

// Sorts `args` (the arguments after the program's name) into long options,
// which set *settings through `table`, and the DOS arguments, which keep
// their order. As GNU getopt_long takes them: "--name", "--name=value", and
// "--name value" for an option that needs a value; a name may be shortened to
// a prefix that begins one option only. A lone "--" is dropped and sends
// everything after it to the DOS arguments. Before it, a word that begins
// with one "-" and a letter, or with a typographic dash, is a mistyped option,
// except "-h" and "-V", which are --help and --version. --help or --version
// anywhere wins over everything else, errors included.
OptionsVerdict TakeLongOptions(const std::vector<std::string>& args,
                               std::span<const LongOption> table, RunSettings* settings,
                               std::vector<std::string>* dos_args, std::string* problem);

// The two lines of an option error, on standard error.
void WriteOptionProblem(Text problem);
// The help and version texts, on standard output with LF line ends.
void WriteHelp(std::span<const LongOption> table);
void WriteVersion();

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_OPTIONS_H_
