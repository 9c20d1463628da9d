// Local dates for entries: the time zone is the host's, read at each call.
#include "host/local_date.h"

#include <time.h>

#include <cstdio>

namespace lstprune::host {

std::string LocalDateText(std::int64_t seconds) {
  // localtime_r need not look at TZ again; tzset does, and costs a compare
  // when nothing changed.
  tzset();
  const time_t time = static_cast<time_t>(seconds);
  struct tm parts;
  if (localtime_r(&time, &parts) == nullptr) return std::string();
  char text[40];  // room for any int, as the compiler counts
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", parts.tm_mon + 1, parts.tm_mday,
                ((parts.tm_year + 1900) % 100 + 100) % 100);
  return text;
}

}  // namespace lstprune::host
