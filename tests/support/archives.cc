#include "support/archives.h"

#include <archive.h>
#include <archive_entry.h>

namespace lstprune::testing {

namespace {

la_ssize_t Append(struct archive*, void* out, const void* buffer, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string MakeArchive(Kind kind, const std::vector<Member>& members, const char* options) {
  struct archive* a = archive_write_new();
  switch (kind) {
    case Kind::kZip:
      archive_write_set_format_zip(a);
      break;
    case Kind::kSevenZip:
      archive_write_set_format_7zip(a);
      break;
    case Kind::kTar:
      archive_write_set_format_pax_restricted(a);
      break;
    case Kind::kTarGz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
  }
  // No padding after the end record: an archive's size follows its members'.
  archive_write_set_bytes_in_last_block(a, 1);
  bool ok = true;
  if (options != nullptr) {
    ok = archive_write_set_options(a, options) == ARCHIVE_OK &&
         archive_write_set_passphrase(a, "secret") == ARCHIVE_OK;
  }
  std::string out;
  ok = ok && archive_write_open(a, &out, nullptr, Append, nullptr) == ARCHIVE_OK;
  for (const Member& m : members) {
    if (!ok) break;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    const bool dir = !m.name.empty() && m.name.back() == '/';
    archive_entry_set_filetype(entry, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, dir ? 0755 : 0644);
    archive_entry_set_size(entry, dir ? 0 : static_cast<la_int64_t>(m.data.size()));
    archive_entry_set_mtime(entry, 741312000, 0);
    ok = archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && !dir) {
      ok = archive_write_data(a, m.data.data(), m.data.size()) ==
           static_cast<la_ssize_t>(m.data.size());
    }
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok ? out : std::string();
}

}  // namespace lstprune::testing
