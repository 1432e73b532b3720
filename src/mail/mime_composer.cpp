/*
 * Serialises a MailMessage into the bytes sent over SMTP. ComposeMessage writes the headers in a
 * fixed order, then either a single quoted-printable text part or, when there are attachments, a
 * multipart/mixed body built from TextPart and AttachmentPart. Each attachment is read whole into
 * memory by ReadFile before any part is assembled. The date, Message-ID and boundary come from
 * ComposeOptions when fixed there, otherwise from the clock and std::random_device.
 */
#include "mail/mime_composer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "mail/content_type.h"
#include "mail/header_encoding.h"
#include "mail/mail_error.h"
#include "mail/transfer_encoding.h"

namespace estampo {
namespace {

// Each byte gives two lowercase hex digits, so 12 bytes make 24 characters; a new
// std::random_device is created on each call.
std::string RandomHex(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    out += kHex[value >> 4];
    out += kHex[value & 0x0F];
  }
  return out;
}

std::string NewMessageId(const MailAddress& from, std::time_t when) {
  const std::size_t at = from.address.rfind('@');
  const std::string domain = at == std::string::npos ? "localhost" : from.address.substr(at + 1);
  return "<" + std::to_string(when) + "." + RandomHex(12) + "@" + domain + ">";
}

std::string ReadFile(const std::string& path) {
  std::error_code error;
  std::ifstream file;
  // The error_code overload of is_directory does not throw; a directory is left unopened so that
  // it fails below like a missing file.
  if (!std::filesystem::is_directory(path, error)) file.open(path, std::ios::binary);
  std::string bytes;
  if (file.is_open()) bytes.assign(std::istreambuf_iterator<char>(file), {});
  // bad() after the read catches an I/O failure in mid-file; an empty file reads as "" and is
  // accepted.
  if (!file.is_open() || file.bad()) {
    throw EMailError("impossible de lire la pièce jointe « " + path + " »");
  }
  return bytes;
}

std::string TextPart(const std::string& body) {
  return "Content-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
         EncodeQuotedPrintable(body);
}

std::string AttachmentPart(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const std::string name = std::filesystem::path(path).filename().string();
  HeaderSegments type{" " + ContentTypeForFile(name) + ";"};
  for (std::string& s : EncodedWordParameter("name", name)) type.push_back(std::move(s));
  HeaderSegments disposition{" attachment;"};
  for (std::string& s : FileNameParameter("filename", name)) disposition.push_back(std::move(s));
  return FoldHeader("Content-Type", type) + "Content-Transfer-Encoding: base64\r\n" +
         FoldHeader("Content-Disposition", disposition) + "\r\n" + EncodeBase64Lines(bytes);
}

}  // namespace

std::string MailDate(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff is the local offset east of UTC in seconds; in minutes, 7200 becomes 120 and prints
  // "+0200", and -16200 becomes -270 and prints "-0430".
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return text;
}

std::string ComposeMessage(const MailMessage& message, const ComposeOptions& options) {
  const std::time_t when = options.date == -1 ? std::time(nullptr) : options.date;
  std::string out = "Date: " + MailDate(when) + "\r\n";
  out += FoldHeader("From", AddressListSegments({message.from}));
  if (!message.to.empty()) {
    out += FoldHeader("To", AddressListSegments(message.to));
  } else if (message.cc.empty()) {
    // Only blind copies: say so rather than leave the reader without any recipient line.
    out += "To: undisclosed-recipients:;\r\n";
  }
  if (!message.cc.empty()) out += FoldHeader("Cc", AddressListSegments(message.cc));
  out += FoldHeader("Subject", UnstructuredSegments(message.subject));
  out += "Message-ID: " +
         (options.messageId.empty() ? NewMessageId(message.from, when) : options.messageId) +
         "\r\n";
  out += "MIME-Version: 1.0\r\n";
  if (message.attachments.empty()) return out + TextPart(message.body);

  // Read every file before writing the parts, so that a missing one fails the whole message.
  std::vector<std::string> parts;
  for (const std::string& path : message.attachments) parts.push_back(AttachmentPart(path));
  // "=_" never occurs in base64 or quoted-printable text, so the boundary cannot clash.
  const std::string boundary =
      options.boundary.empty() ? "=_estampo_" + RandomHex(12) : options.boundary;
  // The boundary parameter is folded onto a continuation line starting with a space; each part
  // then opens with "--" and the boundary, and the body closes with the boundary between "--" and
  // "--".
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
  out += "This is a multi-part message in MIME format.\r\n";
  out += "--" + boundary + "\r\n" + TextPart(message.body);
  for (const std::string& part : parts) out += "--" + boundary + "\r\n" + part;
  return out + "--" + boundary + "--\r\n";
}

}  // namespace estampo
