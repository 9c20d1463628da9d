#include "e2e/list_area.h"

#include <sys/stat.h>

#include <filesystem>

namespace lstprune::testing {

const char kListing[] =
    "  Area files, uploaded by users\r\n"
    "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
    "                              runs on to a second line\r\n"
    "GONE.ZIP       999  01-02-95  A file that is no longer on disk\r\n"
    "                              and its second line\r\n"
    "RO.ZIP         100  01-02-95  A read-only file\r\n";
const char kCleaned[] =
    "  Area files, uploaded by users\r\n"
    "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
    "                              runs on to a second line\r\n"
    "RO.ZIP         100  01-02-95  A read-only file\r\n";

std::string Announce(const std::string& pair) {
  return "Working On:  LstPrune " + pair + "\r\n";
}

void MakeArea(const ScratchDir& scratch, const std::string& directory, const std::string& listing) {
  if (std::filesystem::create_directories(scratch / directory)) {
    WriteFile(scratch / directory + "/game.zip", "game");
    WriteFile(scratch / directory + "/ro.zip", "ro");
    chmod((scratch / directory + "/ro.zip").c_str(), 0444);
  }
  std::filesystem::create_directories(std::filesystem::path(scratch / listing).parent_path());
  WriteFile(scratch / listing, kListing);
}

void Cleaned(Files* files, const std::string& listing, const std::string& content,
             const std::string& backup) {
  (*files)[listing] = content;
  if (!backup.empty()) (*files)[backup] = kListing;
}

}  // namespace lstprune::testing
