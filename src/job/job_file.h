// The job file the host writes for one run: who prints, which document data file to load, the
// mail attachments, the template choice and the display options. Nothing is validated: a missing
// or unreadable file, section or key gives the key's default, and a malformed integer or boolean
// counts as absent.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace estampo {

inline constexpr const char* kRightImpressionConfiguration = "Impression_Configuration";

struct Job {
  std::string agence;
  std::string utilisateur;
  std::vector<std::string> rights;  // empty, or the single entry "Impression_Configuration"
  std::string xmlPath;
  std::vector<std::string> attachments;  // non-empty paths, in key order
  std::string typeDocument;
  std::string typeSousDocument;
  std::string orientation;
  int typeImpression = -1;
  bool croquis = true;
  bool dimensions = true;
  bool nomFournisseur = false;
  bool uw = true;
};

// Reads the job file in six groups (agency, user, rights, data file, attachments, documents);
// step is called after each group, as the start-up window's progress advances.
Job ReadJobFile(const std::string& path, const std::function<void()>& step = {});

}  // namespace estampo
