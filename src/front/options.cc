#include "front/options.h"

#include "cleaner/settings.h"
#include "host/console.h"
#include "services/console.h"

namespace lstprune {

namespace {

bool AddIgnore(Text pattern, RunSettings* settings) {
  settings->IgnorePatterns.emplace_back(pattern);
  return true;
}

bool SetReport(Text file, RunSettings* settings) {
  settings->ReportFile = std::string(file);
  return true;
}

// A whole number of decimal digits only: no sign, no fraction, no blanks.
bool ReadWhole(Text text, unsigned long long* value) {
  if (text.empty() || text.size() > 18) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool SetMaxGone(Text value, RunSettings* settings) {
  bool percent = value.ends_with('%');
  unsigned long long n = 0;
  if (!ReadWhole(percent ? value.substr(0, value.size() - 1) : value, &n)) return false;
  if (percent && n > 100) return false;
  settings->MaxGoneSet = true;
  settings->MaxGone = n;
  settings->MaxGonePercent = percent;
  settings->MaxGoneText = std::string(value);
  return true;
}

bool SetBackups(Text value, RunSettings* settings) {
  unsigned long long n = 0;
  if (!ReadWhole(value, &n) || n < 1 || n > 99) return false;
  settings->Backups = static_cast<int>(n);
  return true;
}

// New options are new rows; "excludes" names the options a row cannot go with.
constexpr LongOption kOptions[] = {
    {"dry-run", "", "show what a run would do, and change nothing on disk", "", nullptr,
     &RunSettings::DryRun},
    {"summary", "", "one line a listing and one a run, on standard error", "", nullptr,
     &RunSettings::Summary},
    {"report", "FILE", "append a record of each listing's cleaning to FILE", "", SetReport},
    {"unlisted", "", "name the files on disk that no entry of the listing names", "", nullptr,
     &RunSettings::Unlisted},
    {"ignore", "PATTERN", "leave names matching PATTERN out of --unlisted; repeatable", "",
     AddIgnore},
    {"max-gone", "N[%]", "hold back a listing losing more than N entries (or N%)", "", SetMaxGone},
    {"keep-going", "", "a listing that cannot be opened ends only its own pair", "", nullptr,
     &RunSettings::KeepGoing},
    {"backups", "N", "keep N backup generations (1-99): BAK, then B01, B02, ...", "", SetBackups},
    {"skip-unchanged", "", "leave alone a listing that cleaning would not change", "", nullptr,
     &RunSettings::SkipUnchanged},
    // Undoing a run must do nothing else: only what says what it did goes along.
    {"restore", "", "exchange each listing with its newest backup (undo a run)",
     "dry-run summary unlisted ignore max-gone backups skip-unchanged", nullptr,
     &RunSettings::Restore},
    // --help and --version are acted on before any other option is looked at.
    {"help", "", "show this help and exit", "", nullptr},
    {"version", "", "show the version and exit", "", nullptr},
};

const LongOption* Find(std::span<const LongOption> table, Text name) {
  for (const LongOption& option : table) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string Quoted(Text name) {
  return Join({"'--", name, "'"});
}

// Whether the blank-separated `list` holds `name`.
bool Lists(Text list, Text name) {
  while (!list.empty()) {
    std::size_t blank = list.find(' ');
    Text word = list.substr(0, blank);
    if (word == name) return true;
    list = blank == Text::npos ? Text() : list.substr(blank + 1);
  }
  return false;
}

// Checks one long option argument against the table and applies it.
bool TakeOne(std::span<const LongOption> table, Text arg, RunSettings* settings,
             const LongOption** taken, std::string* problem) {
  Text body = arg.substr(2);
  std::size_t equals = body.find('=');
  Text name = body.substr(0, equals);
  const LongOption* option = Find(table, name);
  if (option == nullptr) {
    *problem = Join({"unrecognized option '", arg, "'"});
    return false;
  }
  bool takes_value = !option->value_name.empty();
  if (equals == Text::npos) {
    if (takes_value) {
      *problem = Join({"option ", Quoted(name), " needs a value"});
      return false;
    }
  } else if (!takes_value) {
    *problem = Join({"option ", Quoted(name), " takes no value"});
    return false;
  }
  Text value = equals == Text::npos ? Text() : body.substr(equals + 1);
  // An empty value names no file and matches no name: as good as none.
  if (takes_value && value.empty()) {
    *problem = Join({"option ", Quoted(name), " needs a value"});
    return false;
  }
  if (option->flag != nullptr) settings->*option->flag = true;
  if (option->set != nullptr && !option->set(value, settings)) {
    *problem = Join({"invalid value '", value, "' for ", Quoted(name)});
    return false;
  }
  *taken = option;
  return true;
}

}  // namespace

std::span<const LongOption> OptionTable() {
  return kOptions;
}

OptionsVerdict TakeLongOptions(const std::vector<std::string>& args,
                               std::span<const LongOption> table, RunSettings* settings,
                               std::vector<std::string>* dos_args, std::string* problem) {
  // Which arguments are long options: those before a lone "--".
  std::vector<Text> long_args;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.starts_with("--")) {
      long_args.push_back(arg);
    } else {
      dos_args->push_back(arg);
    }
  }
  for (Text arg : long_args) {
    if (arg == "--help") return OptionsVerdict::kHelp;
    if (arg == "--version") return OptionsVerdict::kVersion;
  }
  std::vector<const LongOption*> given;
  for (Text arg : long_args) {
    const LongOption* option = nullptr;
    if (!TakeOne(table, arg, settings, &option, problem)) return OptionsVerdict::kWrong;
    given.push_back(option);
  }
  for (const LongOption* option : given) {
    for (const LongOption* other : given) {
      if (Lists(option->excludes, other->name)) {
        *problem = Join({Quoted(option->name), " cannot be used with ", Quoted(other->name)});
        return OptionsVerdict::kWrong;
      }
    }
  }
  return OptionsVerdict::kRun;
}

void WriteOptionProblem(Text problem) {
  std::string lines =
      Join({"lstprune: ", problem, "\nTry 'lstprune --help' for more information.\n"});
  host::WriteStderr(lines.data(), lines.size());
}

void WriteHelp(std::span<const LongOption> table) {
  static const char* const kHead[] = {
      "Usage: lstprune [OPTION]... directory listing [/32] [/NOBACKUP] [/Msg]",
      "  or:  lstprune [OPTION]... @list [/32] [/NOBACKUP] [/Msg]",
      "  or:  lstprune [OPTION]... !dir.lst [/32] [/NOBACKUP] [/Msg]",
      "Removes from PCBoard file listings the entries of files that are no longer",
      "on disk, keeping each old listing as a backup with the extension BAK.",
      "",
      "  directory listing   clean one listing against one directory",
      "  @list               clean every pair of a list file, one pair a line",
      "  !dir.lst            clean every area of a PCBoard DIR.LST file",
      "  ?                   show the DOS usage text",
      "",
      "DOS options, after the arguments, in any case:",
      "  /32                 test presence by opening each file for reading and writing",
      "  /NOBACKUP           keep no backup of the old listing",
      "  /Msg                mark a gone entry \"*** File Not On Disk! ***\" instead of",
      "                      dropping it",
      "",
      "Options:",
  };
  static const char* const kTail[] = {
      "  --                  end the options: every argument after it is a DOS argument",
      "",
      "Environment:",
      "  LSTPRUNE_DRIVES     drive letters to host directories: C=/srv/bbs/c;D=/mnt/cd",
      "",
      "Exit status:",
      "  0                   no error line was written",
      "  1                   an error line was written, a listing was held back,",
      "                      or a report or a restore failed",
      "  2                   arguments were missing or wrong",
      "  128+n               ended by signal n",
      "",
      "Full documentation: man lstprune",
  };
  std::string text;
  for (const char* line : kHead) text += Join(line, "\n");
  for (const LongOption& option : table) {
    std::string usage = Join({"  --", option.name});
    if (!option.value_name.empty()) usage = Join({usage, "=", option.value_name});
    usage.resize(std::max<std::size_t>(usage.size() + 1, 22), ' ');
    text += Join({usage, option.help, "\n"});
  }
  for (const char* line : kTail) text += Join(line, "\n");
  ConsoleWrite(text);
}

void WriteVersion() {
  ConsoleWrite(Join({"lstprune ", kVersion,
                     "\n"
                     "Copyright (c) 2026 the lstprune developers\n"
                     "This is free software under the MIT License "
                     "<https://opensource.org/licenses/MIT>.\n"}));
}

}  // namespace lstprune
