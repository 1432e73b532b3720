/*
 * Reads a template XML file into a ReportTemplate through a single-use Loader that walks the tree
 * from the top down: report, then pages, then bands (and the bands nested in data bands), then
 * objects. ForChildren splices the children of <include> elements into every level, so each reader
 * sees included elements as if they were written inline. Each element's attributes are checked
 * against a per-kind list, and every fault goes through Fail, which throws ETemplateError starting
 * with file:line:column and the object name. Page, band and object names share one set for the
 * whole report. Aggregates found in expressions are checked against the data band names only once
 * every page is read, using locations remembered when they were parsed.
 */
#include "report/template_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string_view>

namespace estampo {

namespace {

// Include nesting is counted along one ForChildren chain; a file that includes itself, directly or
// through a loop, fails after 16 levels instead of recursing forever.
constexpr int kMaxIncludeDepth = 16;

// The values a number attribute may take.
struct Range {
  // Inclusive bounds that Number checks; unit only appears in the error message.
  double min, max;
  const char* unit;
};
// Each Range is passed to Number; a message reads, e.g., "must be between 0 and 10000 mm, not
// 12000".
constexpr Range kLength{0, 10000, "mm"};         // sizes, heights, padding
constexpr Range kPosition{-10000, 10000, "mm"};  // left, top; the extent of a line
constexpr Range kPenWidth{0, 100, "points"};     // lines and frames
constexpr Range kFontSize{0, 500, "points"};

// A decimal number as template files write it: '.' as the separator, never the process
// locale's; the whole text must be the number.
std::optional<double> ParseNumber(std::string_view text) {
  // from_chars does not accept a leading '+', so one is dropped here: "+2.5" gives 2.5, while
  // "++2" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // from_chars always uses '.' and ignores the global locale, so "2,5" stops at the comma.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, trailing characters ("12mm" ends at 'm'), values out of double range, and
  // the "inf" and "nan" that from_chars accepts.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The shortest text that reads back as the same double, so 10000 prints as "10000" and not
// "10000.000000"; if to_chars fails, the result is empty.
std::string FormatLimit(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, error == std::errc() ? end : buffer);
}

// One parsed file: its text (for line and column numbers) and its document.
struct SourceFile {
  std::string path;
  // The raw bytes, kept so Position can turn a parser byte offset into a line and column.
  std::string text;
  // Nodes taken from this document are used only while its SourceFile lives in files_.
  pugi::xml_document doc;
};

// Holds state for one load only (names, counters, aggregate locations); LoadTemplate builds a
// fresh one per call.
class Loader {
 public:
  // The order matters: pages are read first, which fills Aggregates and dataBandNames_, and only
  // then does CheckAggregates compare them.
  std::unique_ptr<ReportTemplate> Load(const std::string& path) {
    result_ = std::make_unique<ReportTemplate>();
    result_->FileName = path;
    // The reference stays valid because files_ holds unique_ptrs, so later includes that grow the
    // vector do not move this SourceFile.
    const SourceFile& file = Open(path, nullptr, pugi::xml_node());
    pugi::xml_node root = file.doc.document_element();
    if (std::string(root.name()) != "report") {
      Fail(file, root, "",
           "the root element must be <report>, not <" + std::string(root.name()) + ">");
    }
    // An empty list: <report> itself takes no attributes.
    CheckAttributes(file, root, {});
    // Only <page> may appear under <report>, including what includes bring in; the root element of
    // an included file is never checked by name, only its children are used.
    ForChildren(file, root, 0, [&](const SourceFile& f, pugi::xml_node n) {
      if (std::string(n.name()) != "page")
        Fail(f, n, "", "unexpected <" + std::string(n.name()) + ">");
      result_->Pages.push_back(ReadPage(f, n));
    });
    CheckAggregates();
    // Moving leaves result_ empty; the Loader is not meant to be used again.
    return std::move(result_);
  }

 private:
  // Marked noreturn so callers can go on as if a check passed, e.g. dereferencing a map lookup
  // right after failing on end(), or ending Flag without a return.
  [[noreturn]] void Fail(const SourceFile& file, pugi::xml_node node, const std::string& object,
                         const std::string& message) {
    throw ETemplateError(Where(file, node, object) + message);
  }

  // "file:line:column: object "Name": ", the start of every message.
  static std::string Where(const SourceFile& file, pugi::xml_node node, const std::string& object) {
    std::ostringstream out;
    out << file.path;
    if (node) {
      // The parser gives the offset of the element's name; authors look for its '<'.
      const std::ptrdiff_t offset = node.offset_debug();
      const auto [line, column] =
          Position(file, static_cast<std::size_t>(offset > 0 ? offset - 1 : 0));
      out << ':' << line << ':' << column;
    }
    out << ": ";
    // With an object the prefix looks like "a.xml:12:7: object \"Memo3\": "; without one the
    // object part is left out.
    if (!object.empty()) out << "object \"" << object << "\": ";
    return out.str();
  }

  // Remembers where the aggregates parsed since firstSlot were written.
  void NoteAggregates(std::size_t firstSlot, const SourceFile& file, pugi::xml_node node,
                      const std::string& object) {
    // slotWhere_ runs parallel to Aggregates by index, so CheckAggregates can report slot i at
    // slotWhere_[i]; e.g. if Aggregates grew from 2 to 4, entries 2 and 3 get this node's
    // location, and slots below firstSlot that were never noted get an empty prefix.
    while (slotWhere_.size() < result_->Aggregates.size()) {
      slotWhere_.push_back(slotWhere_.size() >= firstSlot ? Where(file, node, object) : "");
    }
  }

  static std::pair<int, int> Position(const SourceFile& file, std::size_t offset) {
    int line = 1, column = 1;
    offset = std::min(offset, file.text.size());
    for (std::size_t i = 0; i < offset; ++i) {
      if (file.text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(file.text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    return {line, column};
  }

  // from and at name the <include> that asked for this file, so an unreadable include is reported
  // there; the top-level file has no such place and reports only its path.
  const SourceFile& Open(const std::string& path, const SourceFile* from, pugi::xml_node at) {
    // Binary mode keeps the bytes exactly as pugixml sees them, so parser offsets and Position
    // agree.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (from) Fail(*from, at, "", "cannot read included file " + path);
      throw ETemplateError(path + ": cannot read the file");
    }
    auto file = std::make_unique<SourceFile>();
    file->path = path;
    file->text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const pugi::xml_parse_result parsed =
        file->doc.load_buffer(file->text.data(), file->text.size(), pugi::parse_default);
    if (!parsed) {
      // pugixml gives the byte offset of the parse error, turned into line and column like every
      // other message.
      const auto [line, column] = Position(*file, static_cast<std::size_t>(parsed.offset));
      throw ETemplateError(path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                           ": not well-formed XML: " + parsed.description());
    }
    // Each opened file is kept for the whole load, even when the same file is included more than
    // once.
    files_.push_back(std::move(file));
    return *files_.back();
  }

  // Calls handle for every element child, splicing in the children of included files.
  void ForChildren(const SourceFile& file, pugi::xml_node parent, int depth,
                   const std::function<void(const SourceFile&, pugi::xml_node)>& handle) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
      // Text, comments and other non-element nodes between elements are ignored.
      if (n.type() != pugi::node_element) continue;
      if (std::string(n.name()) != "include") {
        handle(file, n);
        continue;
      }
      CheckAttributes(file, n, {"file"});
      const std::string name = n.attribute("file").as_string();
      if (name.empty()) Fail(file, n, "", "<include> needs a file attribute");
      // Checked before opening, so a cycle stops with the include element's location.
      if (depth >= kMaxIncludeDepth) Fail(file, n, "", "includes nested too deeply (a cycle?)");
      // The name is resolved against the directory of the including file, not the working
      // directory; an absolute name is taken as it is.
      const std::string path = QFileInfo(QFileInfo(QString::fromStdString(file.path)).dir(),
                                         QString::fromStdString(name))
                                   .filePath()
                                   .toStdString();
      const SourceFile& included = Open(path, &file, n);
      // The same handle receives the included elements together with their own SourceFile, so
      // later errors point into the included file.
      ForChildren(included, included.doc.document_element(), depth + 1, handle);
    }
  }

  // Only presence is checked here; values are validated by the readers. An empty list rejects
  // every attribute.
  void CheckAttributes(const SourceFile& file, pugi::xml_node node,
                       std::initializer_list<const char*> allowed, const std::string& object = "") {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const bool known = std::any_of(allowed.begin(), allowed.end(),
                                     [&](const char* s) { return std::string(s) == a.name(); });
      if (!known) {
        Fail(file, node, object,
             "unknown attribute " + std::string(a.name()) + " on <" + node.name() + ">");
      }
    }
  }

  // A missing or empty name becomes prefix plus a counter shared by all prefixes, skipping names
  // already taken: after "Page1", the first band may become "ReportTitle2". A name given later
  // that matches an earlier automatic one fails as used twice.
  std::string TakeName(const SourceFile& file, pugi::xml_node node, const char* prefix) {
    std::string name = node.attribute("name").as_string();
    if (name.empty()) {
      do {
        name = prefix + std::to_string(++autoNames_);
      } while (names_.count(name));
    }
    if (!names_.insert(name).second) Fail(file, node, name, "the name is used twice");
    return name;
  }

  // A number attribute, written with '.' whatever the process locale, within [min, max].
  double Number(const SourceFile& file, pugi::xml_node node, const std::string& object,
                const char* attribute, double fallback, Range range = kLength) {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return fallback;
    const std::string text = a.as_string();
    const std::optional<double> v = ParseNumber(text);
    if (!v) {
      Fail(file, node, object,
           std::string("attribute ") + attribute + " must be a number, not \"" + text + "\"");
    }
    if (*v < range.min || *v > range.max) {
      Fail(file, node, object,
           std::string("attribute ") + attribute + " must be between " + FormatLimit(range.min) +
               " and " + FormatLimit(range.max) + " " + range.unit + ", not " + text);
    }
    return *v;
  }

  // Only the exact lowercase words are accepted; "True", "1" or "yes" fail.
  bool Flag(const SourceFile& file, pugi::xml_node node, const std::string& object,
            const char* attribute, bool fallback) {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return fallback;
    const std::string text = a.as_string();
    if (text == "true") return true;
    if (text == "false") return false;
    Fail(file, node, object,
         std::string("attribute ") + attribute + " must be true or false, not \"" + text + "\"");
  }

  // "none" yields an invalid QColor, meaning no colour, which differs from a missing attribute
  // that returns fallback; other text goes through QColor::fromString.
  QColor Colour(const SourceFile& file, pugi::xml_node node, const std::string& object,
                const char* attribute, QColor fallback) {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return fallback;
    const QString text = QString::fromUtf8(a.as_string());
    if (text == QLatin1String("none")) return QColor();
    const QColor c = QColor::fromString(text);
    if (!c.isValid()) {
      Fail(file, node, object,
           std::string("attribute ") + attribute + " is not a colour: \"" + a.as_string() + "\"");
    }
    return c;
  }

  // A missing attribute gives nullopt; a parse error is reported with the attribute name and a
  // character column converted from the byte offset the error carries.
  std::optional<Expression> ParseExpression(const SourceFile& file, pugi::xml_node node,
                                            const std::string& object, const char* attribute) {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return std::nullopt;
    try {
      const std::size_t firstSlot = result_->Aggregates.size();
      Expression e = Expression::Parse(a.as_string(), result_->Aggregates);
      NoteAggregates(firstSlot, file, node, object);
      return e;
    } catch (const EExpressionError& e) {
      Fail(file, node, object,
           std::string(e.what()) + " (attribute " + attribute + ", column " +
               std::to_string(CharColumn(a.as_string(), e.Offset())) + ")");
    }
  }

  // A 1-based character column for a byte offset, counting only UTF-8 lead bytes: in "é+x", byte
  // offset 3 ('x') gives column 3.
  static int CharColumn(const std::string& text, int byteOffset) {
    int column = 1;
    for (int i = 0; i < byteOffset && i < static_cast<int>(text.size()); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  // "left,top,right,bottom" in mm, or one number for all four.
  QMarginsF Margins(const SourceFile& file, pugi::xml_node node, const std::string& name,
                    const std::string& text) {
    std::vector<double> values;
    for (const QString& part : QString::fromStdString(text).split(',')) {
      const std::string number = part.trimmed().toStdString();
      const std::optional<double> v = ParseNumber(number);
      if (!v) {
        Fail(file, node, name,
             "margins must be one number or four separated by commas (left,top,right,bottom in "
             "mm), not \"" +
                 text + "\"");
      }
      if (*v < 0) Fail(file, node, name, "a margin must not be negative, not " + number);
      values.push_back(*v);
    }
    if (values.size() == 1) values.assign(4, values[0]);
    if (values.size() != 4) {
      Fail(file, node, name,
           "margins must be one number or four (left,top,right,bottom), not " +
               std::to_string(values.size()) + ": \"" + text + "\"");
    }
    return QMarginsF(values[0], values[1], values[2], values[3]);
  }

  std::unique_ptr<TReportPage> ReadPage(const SourceFile& file, pugi::xml_node node) {
    auto page = std::make_unique<TReportPage>();
    // The name is taken before the attributes are checked so every message about this page can
    // name it.
    page->Name = TakeName(file, node, "Page");
    const std::string& name = page->Name;
    CheckAttributes(
        file, node,
        {"name", "paper", "width", "height", "orientation", "margins", "visible", "endlessHeight"},
        name);
    // Paper names are matched case-sensitively; "a4" is unknown. The default is A4.
    const std::string paper = node.attribute("paper").as_string("A4");
    static const std::map<std::string, QSizeF> kPapers = {{"A3", {297, 420}},
                                                          {"A4", {210, 297}},
                                                          {"A5", {148, 210}},
                                                          {"Letter", {215.9, 279.4}},
                                                          {"Legal", {215.9, 355.6}}};
    const auto known = kPapers.find(paper);
    if (known == kPapers.end()) Fail(file, node, name, "unknown paper size \"" + paper + "\"");
    page->PaperSize = known->second;
    // width and height each override the paper size on their own; 0 is in range, but the margin
    // check below then fails because 0 + 0 is not less than 0.
    page->PaperSize.setWidth(Number(file, node, name, "width", page->PaperSize.width()));
    page->PaperSize.setHeight(Number(file, node, name, "height", page->PaperSize.height()));
    const std::string orientation = node.attribute("orientation").as_string("portrait");
    if (orientation != "portrait" && orientation != "landscape") {
      Fail(file, node, name, "orientation must be portrait or landscape");
    }
    page->Landscape = orientation == "landscape";
    // Without a margins attribute, the page keeps the default margins of TReportPage.
    if (pugi::xml_attribute m = node.attribute("margins")) {
      page->Margins = Margins(file, node, name, m.as_string());
    }
    page->Visible = Flag(file, node, name, "visible", true);
    page->EndlessHeight = Flag(file, node, name, "endlessHeight", false);
    // Taken after Landscape and PaperSize are final. E.g. margins of 105 on a 210 mm wide page:
    // 105 + 105 = 210 is not less than 210, so it fails.
    const QSizeF size = page->OrientedSize();
    if (page->Margins.left() + page->Margins.right() >= size.width() ||
        page->Margins.top() + page->Margins.bottom() >= size.height()) {
      Fail(file, node, name, "the margins leave no room on the page");
    }

    // The four singleton bands may each appear once; masterData bands repeat and keep their order.
    ForChildren(file, node, 0, [&](const SourceFile& f, pugi::xml_node n) {
      const std::string tag = n.name();
      auto single = [&](std::unique_ptr<TReportBand>& slot, BandKind kind) {
        if (slot) Fail(f, n, "", "a page has at most one <" + tag + ">");
        slot = ReadBand(f, n, kind);
      };
      if (tag == "reportTitle") {
        single(page->ReportTitle, BandKind::ReportTitle);
      } else if (tag == "pageHeader") {
        single(page->PageHeader, BandKind::PageHeader);
      } else if (tag == "summary") {
        single(page->Summary, BandKind::Summary);
      } else if (tag == "pageFooter") {
        single(page->PageFooter, BandKind::PageFooter);
      } else if (tag == "masterData") {
        page->DataBands.push_back(ReadBand(f, n, BandKind::MasterData));
      } else {
        Fail(f, n, name, "unexpected <" + tag + "> in a page");
      }
    });
    return page;
  }

  // Prefixes for automatic band names; "Band" is returned for any value outside the switch.
  static const char* BandPrefix(BandKind kind) {
    switch (kind) {
      case BandKind::ReportTitle:
        return "ReportTitle";
      case BandKind::PageHeader:
        return "PageHeader";
      case BandKind::Header:
        return "Header";
      case BandKind::GroupHeader:
        return "GroupHeader";
      case BandKind::MasterData:
        return "MasterData";
      case BandKind::DetailData:
        return "DetailData";
      case BandKind::GroupFooter:
        return "GroupFooter";
      case BandKind::Footer:
        return "Footer";
      case BandKind::Summary:
        return "Summary";
      case BandKind::PageFooter:
        return "PageFooter";
    }
    return "Band";
  }

  // The allowed attributes depend on kind, yet every flag below is read for every kind: an
  // attribute not allowed was already rejected, so that field takes its fallback. MasterData and
  // DetailData bands may hold nested bands, read by recursion.
  std::unique_ptr<TReportBand> ReadBand(const SourceFile& file, pugi::xml_node node,
                                        BandKind kind) {
    auto band = std::make_unique<TReportBand>();
    band->Kind = kind;
    band->Name = TakeName(file, node, BandPrefix(kind));
    const std::string& name = band->Name;
    const bool isData = kind == BandKind::MasterData || kind == BandKind::DetailData;
    if (isData) {
      CheckAttributes(file, node,
                      {"name", "height", "stretch", "keepTogether", "startNewPage", "visible",
                       "visibleIf", "dataset"},
                      name);
      band->DataSet = node.attribute("dataset").as_string();
      if (band->DataSet.empty()) Fail(file, node, name, "a data band needs a dataset attribute");
      // Names are collected as bands are read, and aggregates are checked only at the end, so a
      // SUM may refer to a data band that appears later in the file.
      dataBandNames_.insert(name);
    } else if (kind == BandKind::GroupHeader) {
      CheckAttributes(file, node,
                      {"name", "height", "stretch", "keepTogether", "startNewPage", "visible",
                       "visibleIf", "condition"},
                      name);
      // Parsed like any expression, so aggregates in the condition are recorded too.
      band->Condition = ParseExpression(file, node, name, "condition");
      if (!band->Condition) Fail(file, node, name, "a group header needs a condition attribute");
    } else if (kind == BandKind::PageHeader || kind == BandKind::PageFooter) {
      CheckAttributes(file, node,
                      {"name", "height", "stretch", "visible", "visibleIf", "printOnFirstPage"},
                      name);
    } else if (kind == BandKind::Header) {
      CheckAttributes(file, node,
                      {"name", "height", "stretch", "visible", "visibleIf", "reprintOnNewPage"},
                      name);
    } else {
      CheckAttributes(
          file, node,
          {"name", "height", "stretch", "keepTogether", "startNewPage", "visible", "visibleIf"},
          name);
    }
    band->Height = Number(file, node, name, "height", 0);
    band->Stretch = Flag(file, node, name, "stretch", false);
    band->KeepTogether = Flag(file, node, name, "keepTogether", false);
    band->StartNewPage = Flag(file, node, name, "startNewPage", false);
    band->ReprintOnNewPage = Flag(file, node, name, "reprintOnNewPage", false);
    band->PrintOnFirstPage = Flag(file, node, name, "printOnFirstPage", true);
    band->Visible = Flag(file, node, name, "visible", true);
    band->VisibleIf = ParseExpression(file, node, name, "visibleIf");

    // Object tags are allowed in every band; the band-structure tags below only in data bands.
    ForChildren(file, node, 0, [&](const SourceFile& f, pugi::xml_node n) {
      const std::string tag = n.name();
      static const std::map<std::string, ObjectKind> kObjects = {{"text", ObjectKind::Text},
                                                                 {"picture", ObjectKind::Picture},
                                                                 {"line", ObjectKind::Line},
                                                                 {"rect", ObjectKind::Rectangle},
                                                                 {"rich", ObjectKind::RichText}};
      if (const auto o = kObjects.find(tag); o != kObjects.end()) {
        band->Objects.push_back(ReadObject(f, n, o->second));
        return;
      }
      if (!isData) Fail(f, n, name, "unexpected <" + tag + "> in a band");
      if (tag == "header" || tag == "footer") {
        auto& slot = tag == "header" ? band->HeaderBand : band->FooterBand;
        if (slot) Fail(f, n, name, "a data band has at most one <" + tag + ">");
        slot = ReadBand(f, n, tag == "header" ? BandKind::Header : BandKind::Footer);
      } else if (tag == "groupHeader") {
        band->GroupHeaders.push_back(ReadBand(f, n, BandKind::GroupHeader));
      } else if (tag == "groupFooter") {
        band->GroupFooters.push_back(ReadBand(f, n, BandKind::GroupFooter));
        // Footers pair with headers by count: the nth <groupFooter> needs at least n <groupHeader>
        // before it, so header, footer, footer fails at the second footer.
        if (band->GroupFooters.size() > band->GroupHeaders.size()) {
          Fail(f, n, name, "a <groupFooter> must follow its <groupHeader>");
        }
      } else if (tag == "detailData") {
        band->Details.push_back(ReadBand(f, n, BandKind::DetailData));
      } else {
        Fail(f, n, name, "unexpected <" + tag + "> in a data band");
      }
    });
    return band;
  }

  std::unique_ptr<TReportObject> ReadObject(const SourceFile& file, pugi::xml_node node,
                                            ObjectKind kind) {
    auto object = std::make_unique<TReportObject>();
    object->Kind = kind;
    // Indexed by the numeric value of kind, so the order of this list must match ObjectKind.
    static const char* const kPrefixes[] = {"Memo", "Picture", "Line", "Rect", "Rich"};
    object->Name = TakeName(file, node, kPrefixes[static_cast<int>(kind)]);
    const std::string& name = object->Name;
    switch (kind) {
      case ObjectKind::Text:
        CheckAttributes(
            file, node,
            {"name",          "left",      "top",     "width",  "height",     "visible",
             "visibleIf",     "font",      "size",    "bold",   "italic",     "underline",
             "color",         "fill",      "align",   "valign", "wordWrap",   "autoHeight",
             "stretchToBand", "shift",     "padding", "format", "dateFormat", "frame",
             "frameWidth",    "frameColor"},
            name);
        break;
      case ObjectKind::RichText:
        CheckAttributes(file, node,
                        {"name", "left", "top", "width", "height", "visible", "visibleIf", "color",
                         "fill", "autoHeight", "stretchToBand", "shift", "padding", "frame",
                         "frameWidth", "frameColor"},
                        name);
        break;
      case ObjectKind::Picture:
        CheckAttributes(file, node,
                        {"name", "left", "top", "width", "height", "visible", "visibleIf", "field",
                         "file", "shift", "frame", "frameWidth", "frameColor"},
                        name);
        break;
      case ObjectKind::Line:
      case ObjectKind::Rectangle:
        CheckAttributes(file, node,
                        {"name", "left", "top", "width", "height", "visible", "visibleIf", "color",
                         "fill", "penWidth", "stretchToBand", "shift"},
                        name);
        break;
    }
    // A line runs from its corner by width and height, either way.
    const Range extent = kind == ObjectKind::Line ? kPosition : kLength;
    // left and top may be negative; width and height use extent, so only a line may have negative
    // ones.
    object->Rect = QRectF(Number(file, node, name, "left", 0, kPosition),
                          Number(file, node, name, "top", 0, kPosition),
                          Number(file, node, name, "width", 0, extent),
                          Number(file, node, name, "height", 0, extent));
    object->Visible = Flag(file, node, name, "visible", true);
    object->VisibleIf = ParseExpression(file, node, name, "visibleIf");
    object->Color = Colour(file, node, name, "color", Qt::black);
    object->Fill = Colour(file, node, name, "fill", QColor());
    object->AutoHeight = Flag(file, node, name, "autoHeight", false);
    object->StretchToBand = Flag(file, node, name, "stretchToBand", false);
    object->Shift = Flag(file, node, name, "shift", false);
    // Text kinds default to 0.5 mm of padding, the others to none.
    object->Padding = Number(file, node, name, "padding",
                             kind == ObjectKind::Text || kind == ObjectKind::RichText ? 0.5 : 0.0);
    // Read for every kind with fallback 0.5 even where the attribute is not allowed.
    object->PenWidth = Number(file, node, name, "penWidth", 0.5, kPenWidth);
    ReadFrame(file, node, *object);

    if (kind == ObjectKind::Text || kind == ObjectKind::RichText) {
      ReadTextContent(file, node, *object);
    }
    if (kind == ObjectKind::Text) ReadTextStyle(file, node, *object);
    if (kind == ObjectKind::Picture) ReadPictureSource(file, node, *object);
    return object;
  }

  // Sides accumulate over a comma list with empty parts skipped; "none" adds nothing, so
  // "none,left" still sets left. Width and colour are read even when no side is set.
  void ReadFrame(const SourceFile& file, pugi::xml_node node, TReportObject& object) {
    const std::string spec = node.attribute("frame").as_string("none");
    ReportFrame& frame = object.Frame;
    for (const QString& part : QString::fromStdString(spec).split(',', Qt::SkipEmptyParts)) {
      const QString p = part.trimmed();
      if (p == QLatin1String("all")) {
        frame.left = frame.top = frame.right = frame.bottom = true;
      } else if (p == QLatin1String("left")) {
        frame.left = true;
      } else if (p == QLatin1String("top")) {
        frame.top = true;
      } else if (p == QLatin1String("right")) {
        frame.right = true;
      } else if (p == QLatin1String("bottom")) {
        frame.bottom = true;
      } else if (p != QLatin1String("none")) {
        Fail(file, node, object.Name, "unknown frame side \"" + p.toStdString() + "\"");
      }
    }
    frame.width = Number(file, node, object.Name, "frameWidth", 0.5, kPenWidth);
    frame.color = Colour(file, node, object.Name, "frameColor", Qt::black);
  }

  // Text and CDATA children are concatenated; a child element fails, while comments and processing
  // instructions are skipped.
  void ReadTextContent(const SourceFile& file, pugi::xml_node node, TReportObject& object) {
    // The element's text, CDATA sections included.
    std::string text;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        text += c.value();
      } else if (c.type() == pugi::node_element) {
        Fail(file, c, object.Name, "unexpected <" + std::string(c.name()) + "> inside an object");
      }
    }
    // A text spread over several source lines loses the indentation of each line.
    QString trimmed = QString::fromStdString(text);
    // Text on a single line keeps its spaces; multi-line text has each line trimmed and then the
    // whole, so "\n    Total\n  " becomes "Total".
    if (trimmed.contains('\n')) {
      QStringList lines = trimmed.split('\n');
      for (QString& line : lines) line = line.trimmed();
      trimmed = lines.join('\n').trimmed();
    }
    try {
      const std::size_t firstSlot = result_->Aggregates.size();
      object.Text = TextTemplate::Parse(trimmed.toStdString(), result_->Aggregates);
      NoteAggregates(firstSlot, file, node, object.Name);
    } catch (const EExpressionError& e) {
      Fail(file, node, object.Name,
           std::string(e.what()) + " (text column " +
               std::to_string(CharColumn(trimmed.toStdString(), e.Offset())) + ")");
    }
  }

  void ReadTextStyle(const SourceFile& file, pugi::xml_node node, TReportObject& object) {
    const std::string& name = object.Name;
    QFont font(QString::fromUtf8(node.attribute("font").as_string("Arial")));
    // The range allows 0, but a zero font size is refused separately.
    const double size = Number(file, node, name, "size", 10, kFontSize);
    if (size == 0) Fail(file, node, name, "attribute size must be more than 0 points");
    font.setPointSizeF(size);
    font.setBold(Flag(file, node, name, "bold", false));
    font.setItalic(Flag(file, node, name, "italic", false));
    font.setUnderline(Flag(file, node, name, "underline", false));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    object.Font = font;

    // One horizontal and one vertical flag are combined: align="right" valign="center" gives
    // AlignRight | AlignVCenter; the defaults are left and top.
    static const std::map<std::string, int> kHorizontal = {{"left", Qt::AlignLeft},
                                                           {"center", Qt::AlignHCenter},
                                                           {"right", Qt::AlignRight},
                                                           {"justify", Qt::AlignJustify}};
    static const std::map<std::string, int> kVertical = {
        {"top", Qt::AlignTop}, {"center", Qt::AlignVCenter}, {"bottom", Qt::AlignBottom}};
    const std::string h = node.attribute("align").as_string("left");
    const std::string v = node.attribute("valign").as_string("top");
    const auto hv = kHorizontal.find(h);
    const auto vv = kVertical.find(v);
    if (hv == kHorizontal.end()) Fail(file, node, name, "unknown align \"" + h + "\"");
    if (vv == kVertical.end()) Fail(file, node, name, "unknown valign \"" + v + "\"");
    object.Alignment = hv->second | vv->second;
    object.WordWrap = Flag(file, node, name, "wordWrap", true);
    // Empty when the attributes are absent.
    object.NumberFormat = QString::fromUtf8(node.attribute("format").as_string());
    object.DateFormat = QString::fromUtf8(node.attribute("dateFormat").as_string());
  }

  // A picture takes an expression field or a file, or neither; giving both fails.
  void ReadPictureSource(const SourceFile& file, pugi::xml_node node, TReportObject& object) {
    object.PictureField = ParseExpression(file, node, object.Name, "field");
    const std::string picture = node.attribute("file").as_string();
    if (object.PictureField && !picture.empty()) {
      Fail(file, node, object.Name, "a picture takes a field or a file, not both");
    }
    if (!picture.empty()) {
      // Resolved against the template file's directory and loaded now, so a missing picture fails
      // the whole load.
      const QString path = QFileInfo(QFileInfo(QString::fromStdString(file.path)).dir(),
                                     QString::fromStdString(picture))
                               .filePath();
      if (!object.PictureFile.load(path)) {
        Fail(file, node, object.Name, "cannot read the picture file " + path.toStdString());
      }
    }
  }

  // Runs after every page is read: each aggregate's band must be a MasterData or DetailData name
  // anywhere in the template, and slotWhere_[i] gives the place of the expression that added slot
  // i.
  void CheckAggregates() {
    for (std::size_t i = 0; i < result_->Aggregates.size(); ++i) {
      const std::string& band = result_->Aggregates[i].bandName;
      if (!dataBandNames_.count(band)) {
        throw ETemplateError(slotWhere_[i] + "SUM or COUNT over \"" + band +
                             "\", which is not a data band of the template");
      }
    }
  }

  std::unique_ptr<ReportTemplate> result_;
  // Owns every parsed file, so the nodes and text referenced while loading stay valid.
  std::vector<std::unique_ptr<SourceFile>> files_;
  // Every page, band and object name in the template, explicit or automatic.
  std::set<std::string> names_;
  // Names of MasterData and DetailData bands, filled while reading.
  std::set<std::string> dataBandNames_;
  std::vector<std::string> slotWhere_;
  // One counter shared by all automatic name prefixes.
  int autoNames_ = 0;
};

}  // namespace

// Builds a new Loader per call so no names or counters carry over between templates.
std::unique_ptr<ReportTemplate> LoadTemplate(const std::string& path) {
  Loader loader;
  return loader.Load(path);
}

}  // namespace estampo
