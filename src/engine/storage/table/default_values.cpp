/*
 * Keeps one process-wide default-value parser behind a mutex. SetDefaultValueParser replaces it,
 * and ParseDefaultValues copies it out under the lock and then runs the copy outside the lock, so
 * parsing never holds the mutex while a new parser is installed.
 */
#include "engine/storage/table/default_values.h"

#include <mutex>

namespace estampo {

namespace {

struct InstalledParser {
  std::mutex mutex;
  TABSDefaultValueParser parser;
};

InstalledParser& Installed() {
  static InstalledParser installed;
  return installed;
}

}  // namespace

void SetDefaultValueParser(TABSDefaultValueParser parser) {
  InstalledParser& installed = Installed();
  std::lock_guard lock(installed.mutex);
  installed.parser = std::move(parser);
}

std::vector<std::shared_ptr<TABSParsedDefaultValue>> ParseDefaultValues(
    const TABSFieldDefs& fields) {
  TABSDefaultValueParser parser;
  {
    InstalledParser& installed = Installed();
    std::lock_guard lock(installed.mutex);
    parser = installed.parser;
  }
  std::vector<std::shared_ptr<TABSParsedDefaultValue>> parsed(fields.size());
  // With no parser installed, every entry stays null, still one per field.
  if (!parser) return parsed;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].FDefaultValue.FIsNull) parsed[i] = parser(fields[i]);
  }
  return parsed;
}

}  // namespace estampo
