#include "support/test_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lstprune::testing {

ScratchDir::ScratchDir() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/lstprune-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give write bits back so that read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

InDirectory::InDirectory(const std::string& dir) {
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous, ec);
}

}  // namespace lstprune::testing
