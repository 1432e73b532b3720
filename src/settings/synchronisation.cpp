/*
 * Replaces the local settings database with the host's copy and repoints its logos at local
 * copies. The database is closed before its file is replaced and then reopened on the local path.
 * LogoRows collects every Logo row, RepointLogo then handles them one by one, and the database is
 * closed at the end.
 */
#include "settings/synchronisation.h"

#include <cassert>
#include <filesystem>

#include "platform/file_replacement.h"
#include "platform/paths.h"

namespace estampo {
namespace {

struct LogoRow {
  SettingKey key;
  std::string picture;
};

// Every Logo row, whatever its section, scope or type. They are all read before any is
// repointed, so that no update can disturb the visit.
std::vector<LogoRow> LogoRows(TDataModuleAbs& settings) {
  auto query = settings.NewSettingsQuery();
  query->SetSQL({"SELECT * FROM parametres WHERE Cle = 'Logo';"});
  query->Open();
  std::vector<LogoRow> rows;
  for (query->First(); !query->Eof(); query->Next()) {
    rows.push_back(
        {{query->FieldByName("Agence").AsString(), query->FieldByName("Utilisateur").AsString(),
          query->FieldByName("Section").AsString(), "Logo"},
         query->FieldByName("ValeurChaine").AsString()});
  }
  query->Close();
  return rows;
}

void RepointLogo(TDataModuleAbs& settings, const LogoRow& row, const std::string& imagesFolder) {
  if (row.picture.empty() || !std::filesystem::is_regular_file(row.picture)) return;
  // Scope and section prefix the copy's name, so rows that share a picture name do not overwrite
  // each other's copy. Agence LYON, an empty user, section Devis and /x/logo.png give
  // LYON__Devis_logo.png.
  const std::string name = row.key.agence + "_" + row.key.utilisateur + "_" + row.key.section +
                           "_" + std::filesystem::path(row.picture).filename().string();
  const std::string copy = imagesFolder + name;
  // The setting changes only after the copy has been made, so a failed copy leaves the row
  // pointing at the original file.
  if (!ReplaceFileWithCopy(row.picture, copy)) return;
  settings.SetString(row.key, copy);
}

}  // namespace

void SynchroniseSettings(TDataModuleAbs& settings, const std::string& hostFolder,
                         const std::string& localFolder) {
  // localFolder is joined to the file names without a separator, which is why it must end with
  // one.
  assert(!localFolder.empty() && localFolder.back() == kPathDelimiter);
  const std::string local = localFolder + kLocalDatabase;
  settings.CloseSettings();
  // The result is ignored: whether or not the replacement happened, the file at the local path is
  // opened and processed.
  ReplaceFileWithCopy(hostFolder + kReferenceDatabase, local);
  settings.OpenSettings(local);
  for (const LogoRow& row : LogoRows(settings))
    RepointLogo(settings, row, localFolder + kLocalImages);
  settings.CloseSettings();
}

void SynchroniseSettings(TDataModuleAbs& settings, const std::string& hostFolder) {
  SynchroniseSettings(settings, hostFolder, ExecutableFolder());
}

}  // namespace estampo
