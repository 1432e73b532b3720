/*
 * Builds the temporary PDF name from fixed-width agency and user fields, a timestamp and a base
 * name, padding and cutting by UTF-8 characters rather than bytes.
 */
#include "mail/mail_pdf_name.h"

#include <cstdio>

namespace estampo {
namespace {

// The last `count` UTF-8 characters of "000..." + text.
std::string PaddedTail(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  std::size_t kept = 0;
  while (start > 0 && kept < count) {
    --start;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted:
    // "Dupont" with count 4 keeps "pont", and "12" with count 10 stops at start 0 with two kept
    // and gets eight zeros.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++kept;
  }
  return std::string(count - kept, '0') + std::string(text.substr(start));
}

}  // namespace

std::string MailPdfBaseName(std::string_view typeDocument) {
  return typeDocument.empty() ? "rapport" : std::string(typeDocument);
}

std::string MailPdfFileName(std::string_view agence, std::string_view utilisateur,
                            const MailPdfTime& now, std::uint64_t millisecondsSinceStart,
                            std::string_view baseName) {
  std::string name;
  if (!agence.empty()) name += PaddedTail(agence, 10);
  if (!utilisateur.empty()) name += PaddedTail(utilisateur, 4);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%02u", now.year, now.month, now.day,
                now.hour, now.minute, now.second,
                static_cast<unsigned>(millisecondsSinceStart % 99));
  name += stamp;
  name += '_';
  for (char c : baseName) name += c == '/' || c == '\\' ? '_' : c;
  return name + ".pdf";
}

}  // namespace estampo
