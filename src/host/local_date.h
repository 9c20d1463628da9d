// Dates as a listing writes them, in the machine's local time.
#ifndef LSTPRUNE_HOST_LOCAL_DATE_H_
#define LSTPRUNE_HOST_LOCAL_DATE_H_

#include <cstdint>
#include <string>

namespace lstprune::host {

// "MM-DD-YY" for a time in seconds since 1970, in the local time zone (TZ as
// it is at the call). Empty for a time the C library cannot break down.
std::string LocalDateText(std::int64_t seconds);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_LOCAL_DATE_H_
