// The name of the temporary PDF the print manager writes into "Devis" before opening the mail
// form: the agency on 10 characters and the user on 4 (each left-padded with zeros, or cut to its
// last characters, and left out when empty), the local time "yyyymmddhhnnss", two digits from
// the milliseconds since the system started (modulo 99), "_", the base name and ".pdf".
// Agency 12, user 5, 14 May 2024 09:03:07, 7 ms and base name "T" give
// "000000001200052024051409030707_T.pdf".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace estampo {

struct MailPdfTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The document type, or "rapport" when it is empty.
std::string MailPdfBaseName(std::string_view typeDocument);

// Lengths count characters, not bytes. A path separator in the base name becomes "_", so the
// name always stays inside the "Devis" folder.
std::string MailPdfFileName(std::string_view agence, std::string_view utilisateur,
                            const MailPdfTime& now, std::uint64_t millisecondsSinceStart,
                            std::string_view baseName);

}  // namespace estampo
