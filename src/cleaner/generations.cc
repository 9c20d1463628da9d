#include "cleaner/generations.h"

#include "host/files.h"
#include "host/names.h"

namespace lstprune {

std::string GenerationName(Text backup_name, int age) {
  if (age == 0) return std::string(backup_name);
  std::string extension = age < 10 ? Join("B0", DecimalText(age)) : Join("B", DecimalText(age));
  return Join(backup_name.substr(0, backup_name.size() - 3), extension);
}

Status AgeGenerations(Text backup_name, int kept) {
  std::string older;
  Status status = host::ResolveName(GenerationName(backup_name, kept - 1), &older);
  if (!status.ok()) return status;
  // The oldest kept one would be pushed beyond the count: it goes first, so
  // that every rename after it lands on a free name.
  if (status = host::Remove(older); !status.ok() && !IsMissing(status.code)) return status;
  for (int age = kept - 2; age >= 0; --age) {
    std::string newer;
    if (status = host::ResolveName(GenerationName(backup_name, age), &newer); !status.ok()) {
      return status;
    }
    status = host::MoveName(newer, older);
    if (!status.ok() && !IsMissing(host::Movable(newer).code)) return status;
    older = newer;
  }
  return Ok();
}

}  // namespace lstprune
