// The report (--report=FILE): a record a line, its fields separated by TABs,
// appended to a file that scripts read. The records of a pair are gathered
// and go out in one write, so that runs appending to one report at once never
// mix their pairs' records.
#ifndef LSTPRUNE_SERVICES_REPORT_H_
#define LSTPRUNE_SERVICES_REPORT_H_

#include <initializer_list>
#include <string>

#include "services/text.h"

namespace lstprune {

// Opens the report for appending. When it cannot be opened, says so on
// standard error and returns false.
bool OpenReport(const std::string& path);
bool ReportWanted();
// Whether a write of the report failed (the run's exit status then says so).
bool ReportFailed();

// Gathers a record: the time, then the fields (the kind first), escaped.
void AddRecord(std::initializer_list<Text> fields);
// A record of a listing line of the pair: kind, the pair's listing, the line's
// number and its bytes. The one made for every gone or dropped line.
void AddLineRecord(Text kind, long number, Text line);
// Writes what was gathered in one write; after a failed write, nothing more.
void WriteRecords();

// An error line of the console as a record, naming the pair's listing, or
// "-" outside a pair, with the host's reason (empty when there is none).
void RecordErrorLine(Text line, Text reason);

// A pair's records, from its start to its end: gathered, and written when the
// scope ends. Error lines in between name `listing`.
class PairRecords {
 public:
  explicit PairRecords(Text listing);
  ~PairRecords();
  PairRecords(const PairRecords&) = delete;
  PairRecords& operator=(const PairRecords&) = delete;
};

// A field as the report writes it: backslash, TAB, CR and LF escaped as \\,
// \t, \r and \n; every other byte as it is.
std::string EscapeField(Text field);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_REPORT_H_
