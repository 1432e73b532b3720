#include "job/job_file.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "platform/ini_file.h"

namespace estampo {
namespace {

constexpr std::string_view kFileKey = "Fichier";

// Key names match without regard to ASCII letter case, as the INI file's lookups do.
bool SameAsciiName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// PiecesJointes/Fichier1 to FichierN for N = Nombre, non-empty ones in number order. Only the
// keys the file has are looked up, so a huge Nombre costs nothing.
std::vector<std::string> ReadAttachments(const TIniFile& ini) {
  const int count = ini.ReadInteger("PiecesJointes", "Nombre", 0);
  std::map<int, std::string> files;
  for (const std::string& key : ini.ReadSection("PiecesJointes")) {
    if (key.size() <= kFileKey.size() || !SameAsciiName(key.substr(0, kFileKey.size()), kFileKey)) {
      continue;
    }
    const std::string digits = key.substr(kFileKey.size());
    const std::optional<int> number = ParseIniInteger(digits);
    // The key "Fichier" + i in decimal, as a lookup by number would name it.
    if (!number || *number < 1 || *number > count || std::to_string(*number) != digits) continue;
    files.emplace(*number, ini.ReadString("PiecesJointes", key, ""));
  }
  std::vector<std::string> attachments;
  for (auto& [number, file] : files) {
    if (!file.empty()) attachments.push_back(std::move(file));
  }
  return attachments;
}

}  // namespace

Job ReadJobFile(const std::string& path, const std::function<void()>& step) {
  const TIniFile ini(path);
  auto advance = [&step] {
    if (step) step();
  };
  Job job;
  job.agence = ini.ReadString("Configuration", "Agence", "");
  advance();
  job.utilisateur = ini.ReadString("Configuration", "Utilisateur", "");
  advance();
  if (ini.ReadBool("Impression_Configuration", "Droits", false)) {
    job.rights.push_back(kRightImpressionConfiguration);
  }
  advance();
  job.xmlPath = ini.ReadString("FichierXml", "Path", "");
  advance();
  job.attachments = ReadAttachments(ini);
  advance();
  job.typeDocument = ini.ReadString("Documents", "TypeDocument", "");
  job.typeSousDocument = ini.ReadString("Documents", "TypeSousDocument", "");
  job.orientation = ini.ReadString("Documents", "Orientation", "");
  job.typeImpression = ini.ReadInteger("Documents", "TypeImpression", -1);
  job.croquis = ini.ReadBool("Documents", "Croquis", true);
  job.dimensions = ini.ReadBool("Documents", "Dimensions", true);
  job.nomFournisseur = ini.ReadBool("Documents", "NomFournisseur", false);
  job.uw = ini.ReadBool("Documents", "UW", true);
  advance();
  return job;
}

}  // namespace estampo
