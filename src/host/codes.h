// The program's error numbers: DOS numbers, whose messages the console shows,
// and the host layer's own codes for callers that have another way to go.
#ifndef LSTPRUNE_HOST_CODES_H_
#define LSTPRUNE_HOST_CODES_H_

#include <cstdint>
#include <string>

namespace lstprune {

using ErrorNumber = std::uint16_t;

constexpr ErrorNumber kNoError = 0;
constexpr ErrorNumber kFileNotFound = 2;
constexpr ErrorNumber kPathNotFound = 3;
constexpr ErrorNumber kTooManyOpenFiles = 4;
constexpr ErrorNumber kAccessDenied = 5;
constexpr ErrorNumber kInsufficientMemory = 8;
constexpr ErrorNumber kInvalidDrive = 15;
constexpr ErrorNumber kAlreadyLocked = 32;
constexpr ErrorNumber kEndOfFile = 33;
constexpr ErrorNumber kInvalidDataFile = 36;
constexpr ErrorNumber kFileNotOpen = 37;
constexpr ErrorNumber kFileAlreadyOpen = 52;
constexpr ErrorNumber kNoCreateAttribute = 54;
constexpr ErrorNumber kUnknownError = 81;

// Read and write, other programs denied writing: the only mode the program
// opens its files with.
constexpr std::uint8_t AccessCode = 0x22;
constexpr std::uint8_t kReadOnlyAccess = 0x00;

// Whether a code says the name is not there (the file, or a directory on its way).
inline bool IsMissing(ErrorNumber code) {
  return code == kFileNotFound || code == kPathNotFound;
}

namespace host {

// Outside the message table: a rename across file systems, a file system
// without hard links, and one without exchange.
constexpr ErrorNumber kCrossDevice = 1018;
constexpr ErrorNumber kNoHardLinks = 1001;
// A file system that cannot exchange two names in one step.
constexpr ErrorNumber kNoExchange = 1002;

// The code for a path that could not be reached with errno `err`: tells a
// missing file (2) from a missing directory on its way (3). An errno without
// a DOS counterpart gets a number outside the message table.
ErrorNumber CodeForErrno(int err, const std::string& path);

}  // namespace host
}  // namespace lstprune

#endif  // LSTPRUNE_HOST_CODES_H_
