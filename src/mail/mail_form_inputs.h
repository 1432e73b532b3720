// What the opener of the mail form hands it before showing it: the agency and user whose SMTP
// settings apply, the settings database, the recipient and subject to start from, and the files
// to attach (the print manager's PDF first). An empty attachment path adds nothing.
#pragma once

#include <string>
#include <vector>

namespace estampo {

struct MailFormInputs {
  std::string agence;
  std::string databasePath;
  std::string utilisateur;
  std::string recipient;
  std::string subject;
  std::vector<std::string> attachments;

  void AddAttachment(const std::string& path) {
    if (!path.empty()) attachments.push_back(path);
  }
};

}  // namespace estampo
