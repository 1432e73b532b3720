#include "report/csv_export.h"

#include <fstream>

#include "platform/text_encoding.h"
#include "report/report_layout.h"

namespace estampo {

namespace {

QString CleanCell(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c.category() != QChar::Other_Control) {
      out += c;
    }
  }
  return out;
}

}  // namespace

QString TReportCsvExport::Text(const PreparedReport& report) const {
  QString out;
  for (const PreparedPage& page : report.pages) {
    for (const auto& row : page.rows) {
      QStringList cells;
      for (int index : row) {
        QString cell = CleanCell(page.items[index].text);
        if (cell.contains(Separator) || cell.contains('"')) {
          cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
          cell = '"' + cell + '"';
        }
        cells << cell;
      }
      out += cells.join(Separator) + QStringLiteral("\r\n");
    }
  }
  return out;
}

void TReportCsvExport::Write(const PreparedReport& report, const std::string& path) {
  const std::string bytes = Utf8ToWindows1252(Text(report).toStdString());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw ReportError("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ReportError("cannot write " + path);
}

}  // namespace estampo
