/*
 * Looks up a MIME type by the text after the last dot, lower-cased, in a fixed table. Anything the
 * table lacks gets application/octet-stream.
 */
#include "mail/content_type.h"

#include <cctype>

namespace estampo {

std::string ContentTypeForFile(std::string_view fileName) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xml", "application/xml"},
      {"rtf", "application/rtf"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"dxf", "image/vnd.dxf"},
  };
  // rfind takes the last dot, so "report.tar.zip" yields "zip". A name without a dot, or one
  // ending in a dot, leaves no extension to match. A dot inside a folder name, as in
  // "dir.v2/file", yields "v2/file", which matches nothing.
  const std::size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension;
    for (char c : fileName.substr(dot + 1)) {
      // tolower needs a value in the unsigned char range, hence the cast; "PDF" becomes "pdf".
      extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const Entry& entry : kTypes) {
      if (entry.extension == extension) return std::string(entry.type);
    }
  }
  return "application/octet-stream";
}

}  // namespace estampo
