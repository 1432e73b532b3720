#include "report/csv_export.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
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

constexpr double kEpsilon = 1e-6;

// A text of a printed band row. The parts of a text split over pages are joined; the first part
// gives the place.
struct Cell {
  const PreparedItem* item;
  QString text;
  int part;  // 0 on the row's first page, then 1, 2... on the pages it goes on to
};

struct Record {
  std::vector<Cell> cells;
  int parts = 1;
};

// The record that a row of continued items goes on: the last one holding a part of one of its
// texts (page furniture may stand between them). records.size() for a row of its own.
std::size_t ContinuedRecord(const std::vector<Record>& records, const PreparedPage& page,
                            const std::vector<int>& row) {
  if (row.empty() || !page.items[row.front()].continued) return records.size();
  for (std::size_t r = records.size(); r-- > 0;) {
    for (const Cell& cell : records[r].cells) {
      for (int index : row) {
        if (cell.item->objectName == page.items[index].objectName) return r;
      }
    }
  }
  return records.size();
}

// Adds item to the record: a continued text goes after the part of it the record holds (a part
// that ended at a line break gets it back), any other item as a cell of its own.
void JoinCell(Record& record, const PreparedItem& item, int part) {
  if (item.continued) {
    for (Cell& cell : record.cells) {
      if (cell.item->objectName != item.objectName) continue;
      if (!cell.text.isEmpty() && !cell.text.back().isSpace()) cell.text += '\n';
      cell.text += item.text;
      return;
    }
  }
  record.cells.push_back({&item, item.text, part});
}

// The left edges of the columns: those of the band row with the most texts side by side (the
// column titles of a table, or its widest row); texts stacked over one another in a row count
// once.
std::vector<double> ColumnStarts(const std::vector<Record>& records) {
  std::vector<double> best;
  std::vector<QRectF> boxes;
  for (const Record& record : records) {
    boxes.clear();
    for (const Cell& cell : record.cells) {
      if (cell.part == 0) boxes.push_back(cell.item->rect);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    std::vector<double> starts;
    double end = -std::numeric_limits<double>::infinity();
    for (const QRectF& box : boxes) {
      if (box.left() < end - kEpsilon) continue;
      starts.push_back(box.left());
      end = box.right();
    }
    if (starts.size() > best.size()) best = std::move(starts);
  }
  return best;
}

// The column of a text: the one whose span (from its left edge to the next column's) holds the
// text's aligned edge: its right edge when right-aligned, as figures line up, its centre when
// centred, else its left edge.
std::size_t ColumnOf(const PreparedItem& item, const std::vector<double>& starts) {
  const int horizontal = item.alignment & Qt::AlignHorizontal_Mask;
  const bool right = horizontal & Qt::AlignRight;
  const double x = right                           ? item.rect.right()
                   : horizontal & Qt::AlignHCenter ? item.rect.center().x()
                                                   : item.rect.left();
  std::size_t column = 0;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    if (right ? starts[i] >= x - kEpsilon : starts[i] > x + kEpsilon) break;
    column = i;
  }
  return column;
}

// The lines of a record, each a cell per column: texts in top-to-bottom order stay on one line
// until one falls in a column that the line already fills (texts stacked in a column, such as a
// designation over its finish, or labels over one another beside their amounts).
std::vector<std::vector<const Cell*>> RecordLines(const Record& record,
                                                  const std::vector<double>& starts) {
  std::vector<const Cell*> cells;
  for (const Cell& cell : record.cells) cells.push_back(&cell);
  std::stable_sort(cells.begin(), cells.end(), [](const Cell* a, const Cell* b) {
    if (a->part != b->part) return a->part < b->part;
    if (std::fabs(a->item->rect.top() - b->item->rect.top()) > kEpsilon) {
      return a->item->rect.top() < b->item->rect.top();
    }
    return a->item->rect.left() < b->item->rect.left();
  });
  std::vector<std::vector<const Cell*>> lines;
  const std::size_t columns = std::max<std::size_t>(starts.size(), 1);
  for (const Cell* cell : cells) {
    if (cell->text.isEmpty()) continue;  // an empty text is an empty cell
    const std::size_t column = ColumnOf(*cell->item, starts);
    if (lines.empty() || lines.back()[column]) lines.emplace_back(columns, nullptr);
    lines.back()[column] = cell;
  }
  return lines;
}

QString Quoted(const QString& text, const QString& separator) {
  QString cell = CleanCell(text);
  if (cell.contains(separator) || cell.contains('"')) {
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    cell = '"' + cell + '"';
  }
  return cell;
}

}  // namespace

QString TReportCsvExport::Text(const PreparedReport& report) const {
  // A band row split by a page break is one record: the parts of a text join up again.
  std::vector<Record> records;
  for (const PreparedPage& page : report.pages) {
    for (const auto& row : page.rows) {
      const std::size_t at = ContinuedRecord(records, page, row);
      if (at == records.size()) {
        records.emplace_back();
      } else {
        ++records[at].parts;
      }
      Record& record = records[at];
      for (int index : row) JoinCell(record, page.items[index], record.parts - 1);
    }
  }
  const std::vector<double> starts = ColumnStarts(records);
  QString out;
  for (const Record& record : records) {
    for (const auto& line : RecordLines(record, starts)) {
      std::size_t used = line.size();
      while (used > 0 && !line[used - 1]) --used;  // no empty cells at the end
      QStringList cells;
      for (std::size_t i = 0; i < used; ++i) {
        cells << (line[i] ? Quoted(line[i]->text, Separator) : QString());
      }
      out += cells.join(Separator) + QStringLiteral("\r\n");
    }
  }
  return out;
}

void TReportCsvExport::Write(const PreparedReport& report, const std::string& path) {
  const std::string bytes = Utf8ToWindows1252(Text(report).toStdString());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EReportError(CannotWriteMessage(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EReportError(CannotWriteMessage(path));
}

}  // namespace estampo
