#include "cleaner/generations.h"

#include "host/files.h"
#include "host/names.h"

namespace lstprune {

std::string GenerationName(Text backup_name, int age) {
  if (age == 0) return std::string(backup_name);
  std::string extension = age < 10 ? Join("B0", DecimalText(age)) : Join("B", DecimalText(age));
  return Join(backup_name.substr(0, backup_name.size() - 3), extension);
}

ErrorNumber AgeGenerations(Text backup_name, int kept) {
  std::string older;
  ErrorNumber code = host::ResolveName(GenerationName(backup_name, kept - 1), &older);
  if (code != 0) return code;
  // The oldest kept one would be pushed beyond the count: it goes first, so
  // that every rename after it lands on a free name.
  if (code = host::Remove(older); code != 0 && !IsMissing(code)) return code;
  for (int age = kept - 2; age >= 0; --age) {
    std::string newer;
    if (code = host::ResolveName(GenerationName(backup_name, age), &newer); code != 0) {
      return code;
    }
    code = host::MoveName(newer, older);
    if (code != 0 && !IsMissing(host::Movable(newer))) return code;
    older = newer;
  }
  return 0;
}

}  // namespace lstprune
