#include "report/csv_export.h"

#include <fstream>
#include <vector>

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

// The line that a row of continued items goes on: the last one holding a part of one of its
// texts (page furniture may stand between them). lines.size() for a row of its own.
std::size_t ContinuedLine(const std::vector<std::vector<const PreparedItem*>>& lines,
                          const PreparedPage& page, const std::vector<int>& row) {
  if (row.empty() || !page.items[row.front()].continued) return lines.size();
  for (std::size_t line = lines.size(); line-- > 0;) {
    for (const PreparedItem* cell : lines[line]) {
      for (int index : row) {
        if (cell->objectName == page.items[index].objectName) return line;
      }
    }
  }
  return lines.size();
}

// Adds item to the line's cells: a continued text goes after the part of it the line holds (a
// part that ended at a line break gets it back), any other item in its place left to right.
void JoinCell(std::vector<const PreparedItem*>& items, std::vector<QString>& texts,
              const PreparedItem& item) {
  if (item.continued) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i]->objectName != item.objectName) continue;
      QString& text = texts[i];
      if (!text.isEmpty() && !text.back().isSpace()) text += '\n';
      text += item.text;
      return;
    }
  }
  std::size_t at = items.size();
  if (item.continued) {
    at = 0;
    while (at < items.size() && items[at]->rect.left() <= item.rect.left()) ++at;
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), &item);
  texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), item.text);
}

}  // namespace

QString TReportCsvExport::Text(const PreparedReport& report) const {
  // A band row split by a page break is one line: the parts of a text join up again.
  std::vector<std::vector<const PreparedItem*>> lines;
  std::vector<std::vector<QString>> texts;
  for (const PreparedPage& page : report.pages) {
    for (const auto& row : page.rows) {
      std::size_t line = ContinuedLine(lines, page, row);
      if (line == lines.size()) {
        lines.emplace_back();
        texts.emplace_back();
      }
      for (int index : row) JoinCell(lines[line], texts[line], page.items[index]);
    }
  }
  QString out;
  for (const auto& line : texts) {
    QStringList cells;
    for (const QString& text : line) {
      QString cell = CleanCell(text);
      if (cell.contains(Separator) || cell.contains('"')) {
        cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        cell = '"' + cell + '"';
      }
      cells << cell;
    }
    out += cells.join(Separator) + QStringLiteral("\r\n");
  }
  return out;
}

void TReportCsvExport::Write(const PreparedReport& report, const std::string& path) {
  const std::string bytes = Utf8ToWindows1252(Text(report).toStdString());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EReportError("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EReportError("cannot write " + path);
}

}  // namespace estampo
