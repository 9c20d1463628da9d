#include "services/report.h"

#include "host/append_file.h"
#include "services/console.h"

namespace lstprune {

namespace {

int report_fd = -1;
std::string report_path;
bool report_failed = false;
std::string gathered;
// The listing that error records name; empty outside a pair.
std::string pair_listing;
bool in_pair = false;

}  // namespace

bool OpenReport(const std::string& path) {
  int err = host::OpenForAppending(path, &report_fd);
  if (err != 0) {
    WriteWarning(Join({"cannot open report ", path, ": ", host::ReasonText(err)}));
    return false;
  }
  report_path = path;
  return true;
}

bool ReportWanted() {
  return report_fd >= 0;
}

bool ReportFailed() {
  return report_failed;
}

std::string EscapeField(Text field) {
  std::string escaped;
  escaped.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void AddRecord(std::initializer_list<Text> fields) {
  if (report_fd < 0 || report_failed) return;
  gathered += host::UtcTimeText();
  for (Text field : fields) {
    gathered += '\t';
    gathered += EscapeField(field);
  }
  gathered += '\n';
}

void WriteRecords() {
  if (report_fd < 0 || report_failed || gathered.empty()) return;
  int err = host::AppendAll(report_fd, gathered.data(), gathered.size());
  gathered.clear();
  if (err != 0) {
    // One line for the run: the report ends here, the cleaning goes on.
    report_failed = true;
    WriteWarning(Join({"cannot write report ", report_path, ": ", host::ReasonText(err)}));
  }
}

void RecordErrorLine(Text line) {
  if (report_fd < 0) return;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  AddRecord({"error", in_pair ? Text(pair_listing) : Text("-"), TrimRight(line)});
  if (!in_pair) WriteRecords();
}

PairRecords::PairRecords(Text listing) {
  in_pair = true;
  pair_listing = std::string(listing);
}

PairRecords::~PairRecords() {
  in_pair = false;
  pair_listing.clear();
  WriteRecords();
}

}  // namespace lstprune
