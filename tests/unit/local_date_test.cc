// Dates of files as entries write them: MM-DD-YY in the local time zone.
#include "host/local_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lstprune::testing {
namespace {

// Sets TZ for the test's time and puts the old value back.
struct TimeZone {
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old, had = true;
    setenv("TZ", zone, 1);
  }
  ~TimeZone() {
    if (had) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  std::string saved;
  bool had = false;
};

TEST(LocalDate, MonthDayYearInTheLocalZone) {
  {
    TimeZone zone("UTC0");
    EXPECT_EQ(host::LocalDateText(0), "01-01-70");
    EXPECT_EQ(host::LocalDateText(951825600), "02-29-00");   // noon, leap day 2000
    EXPECT_EQ(host::LocalDateText(4102444799), "12-31-99");  // last second of 2099
  }
  {
    // Five hours west the first second of 1970 is still in 1969: the zone is
    // read at the call.
    TimeZone zone("EST5");
    EXPECT_EQ(host::LocalDateText(0), "12-31-69");
  }
}

}  // namespace
}  // namespace lstprune::testing
