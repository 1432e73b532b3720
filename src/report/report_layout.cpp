#include "report/report_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "report/picture_cache.h"
#include "report/report_painter.h"
#include "report/text_height_cache.h"

namespace estampo {

namespace {

constexpr double kEpsilon = 1e-6;

// What a text showing the page count read when it was laid out, to be written once the count
// is known.
struct DeferredText : public ExpressionContext {
  const TReportObject* object = nullptr;
  const ReportLocale* locale = nullptr;
  std::map<std::pair<std::string, std::string>, ReportValue> fields;
  std::map<std::string, ReportValue> variables;  // all but TOTALPAGES
  std::vector<AggregateSlot> aggregates;
  int totalPages = 0;

  ReportValue Field(const std::string& dataSet, const std::string& alias) const override {
    const auto it = fields.find({dataSet, alias});
    return it == fields.end() ? ReportValue() : it->second;
  }
  ReportValue Variable(const std::string& name) const override {
    if (name == "TOTALPAGES") return ReportValue::FromInteger(totalPages);
    const auto it = variables.find(name);
    return it == variables.end() ? ReportValue() : it->second;
  }
  const ReportLocale& Locale() const override { return *locale; }

  QString Text() const {
    const bool rich = object->Kind == ObjectKind::RichText;
    return object->Text.Evaluate(*this, aggregates, rich ? QString() : object->NumberFormat,
                                 rich ? QString() : object->DateFormat);
  }
};

// A band evaluated for one row: its height and items relative to the band's corner.
struct Instance {
  const TReportBand* band = nullptr;
  double height = 0;
  std::vector<PreparedItem> items;
  std::vector<std::shared_ptr<DeferredText>> deferred;  // per item, or null
  std::vector<std::pair<int, double>> contributions;    // aggregate slot, value
};

class Layout : public ExpressionContext {
 public:
  Layout(const ReportTemplate& report, const DataSourceMap& sources, const ReportLocale& locale)
      : report_(report), sources_(sources), locale_(locale), now_(QDateTime::currentDateTime()) {
    CheckDataSets();
    IndexAggregates();
  }

  PreparedReport Run() {
    RunPass();
    const int total = static_cast<int>(out_.pages.size());
    for (auto& [page, item, text] : deferred_) {
      text->totalPages = total;
      out_.pages[page].items[item].text = text->Text();
    }
    return std::move(out_);
  }

  // ExpressionContext
  ReportValue Field(const std::string& dataSet, const std::string& alias) const override {
    const auto it = sources_.find(dataSet);
    if (it == sources_.end() || !it->second) return ReportValue();
    return it->second->Value(alias);
  }

  ReportValue Variable(const std::string& name) const override {
    if (name == "PAGE") return ReportValue::FromInteger(static_cast<int>(out_.pages.size()));
    // Until the layout ends, the pages so far (texts showing it are written at the end).
    if (name == "TOTALPAGES") return ReportValue::FromInteger(static_cast<int>(out_.pages.size()));
    if (name == "LINE") return ReportValue::FromInteger(lines_.empty() ? 0 : lines_.back());
    if (name == "DATE") return ReportValue::FromDateTime(QDateTime(now_.date(), QTime(0, 0)));
    if (name == "TIME") return ReportValue::FromDateTime(now_);
    return ReportValue();
  }

  const ReportLocale& Locale() const override { return locale_; }

 private:
  void CheckDataSets() {
    for (const auto& page : report_.Pages) {
      ForEachBand(*page, [&](TReportBand& band) {
        std::vector<std::string> used;
        if (!band.DataSet.empty()) used.push_back(band.DataSet);
        if (band.Condition) band.Condition->CollectDataSets(used);
        if (band.VisibleIf) band.VisibleIf->CollectDataSets(used);
        CheckKnown(band.Name, used);
        for (const auto& o : band.Objects) {
          std::vector<std::string> reads;
          o->Text.CollectDataSets(reads);
          if (o->VisibleIf) o->VisibleIf->CollectDataSets(reads);
          if (o->PictureField) o->PictureField->CollectDataSets(reads);
          CheckKnown(o->Name, reads);
        }
      });
    }
  }

  void CheckKnown(const std::string& object, const std::vector<std::string>& dataSets) const {
    for (const std::string& name : dataSets) {
      const auto it = sources_.find(name);
      if (it == sources_.end() || !it->second) {
        throw EReportError(report_.FileName + ": object \"" + object + "\": unknown data set \"" +
                           name + "\"");
      }
    }
  }

  void IndexAggregates() {
    for (std::size_t i = 0; i < report_.Aggregates.size(); ++i) {
      accumulatedBy_[report_.Aggregates[i].bandName].push_back(static_cast<int>(i));
    }
    for (const auto& page : report_.Pages) {
      ForEachBand(*page, [&](TReportBand& band) {
        std::vector<int>& shown = shownBy_[&band];
        for (const auto& o : band.Objects) o->Text.CollectAggregates(shown);
      });
    }
  }

  void RunPass() {
    out_ = PreparedReport();
    deferred_.clear();
    slots_ = report_.Aggregates;
    for (const auto& page : report_.Pages) {
      if (!page->Visible) continue;
      page_ = page.get();
      pageInTemplate_ = 0;
      out_.outline.push_back(
          {QString::fromStdString(page->Name), static_cast<int>(out_.pages.size()), 0});
      StartPage();
      PrintBand(page->ReportTitle.get());
      for (const auto& band : page->DataBands) RunDataBand(*band);
      PrintBand(page->Summary.get());
      FinishPage();
    }
  }

  // --- pages

  void StartPage() {
    ++pageInTemplate_;
    PreparedPage prepared;
    prepared.size = page_->OrientedSize();
    prepared.landscape = page_->Landscape;
    out_.pages.push_back(std::move(prepared));
    y_ = page_->Margins.top();
    bottom_ = page_->OrientedSize().height() - page_->Margins.bottom();
    pageHasBody_ = false;
    if (const TReportBand* footer = PageBandFor(page_->PageFooter.get())) {
      if (auto inst = Create(*footer)) bottom_ -= inst->height;
    }
    if (const TReportBand* header = PageBandFor(page_->PageHeader.get())) {
      if (auto inst = Create(*header)) Place(*inst);
    }
    for (const TReportBand* header : reprint_) {
      if (auto inst = Create(*header)) Place(*inst);
    }
    pageHasBody_ = false;
  }

  void FinishPage() {
    PreparedPage& page = out_.pages.back();
    if (const TReportBand* footer = PageBandFor(page_->PageFooter.get())) {
      if (auto inst = Create(*footer)) {
        if (!page_->EndlessHeight) y_ = page.size.height() - page_->Margins.bottom() - inst->height;
        Place(*inst);
      }
    }
    if (page_->EndlessHeight) {
      page.size.setHeight(std::max(page.size.height(), y_ + page_->Margins.bottom()));
    }
  }

  void NewPage() {
    FinishPage();
    StartPage();
  }

  const TReportBand* PageBandFor(const TReportBand* band) const {
    if (!band) return nullptr;
    if (pageInTemplate_ == 1 && !band->PrintOnFirstPage) return nullptr;
    return band;
  }

  bool Fits(double height) const {
    return page_->EndlessHeight || y_ + height <= bottom_ + kEpsilon;
  }

  // --- bands

  bool Shown(const TReportComponent& c, const std::optional<Expression>& condition) const {
    if (!c.Visible) return false;
    return !condition || condition->Evaluate(*this, slots_).AsBool();
  }

  // Prints a band that is not a data row: it moves to a new page when it does not fit.
  void PrintBand(const TReportBand* band, bool outline = false) {
    if (!band) return;
    std::optional<Instance> inst = Create(*band);
    if (!inst || !MakeRoom(inst, band)) return;
    if (outline && !dry_) {
      for (const PreparedItem& item : inst->items) {
        if (item.kind == PreparedItem::Kind::Text && !item.text.isEmpty()) {
          out_.outline.push_back({item.text, static_cast<int>(out_.pages.size()) - 1, y_});
          break;
        }
      }
    }
    PlaceFlowing(std::move(*inst));
  }

  void RunDataBand(const TReportBand& band) {
    TReportDataSource* source = sources_.at(band.DataSet);
    source->First();
    if (source->Eof()) return;
    lines_.push_back(0);
    PrintBand(band.HeaderBand.get());
    const bool reprint = band.HeaderBand && band.HeaderBand->ReprintOnNewPage && !dry_;
    if (reprint) reprint_.push_back(band.HeaderBand.get());

    // Footers are evaluated on the last row they close, before the cursor moves past it, and
    // printed once the next row shows that the group (or the data) ended.
    const std::size_t groups = band.GroupHeaders.size();
    std::vector<std::optional<Instance>> groupFooters(groups);
    std::optional<Instance> footer;
    std::vector<QString> groupValues(groups);
    bool first = true;
    while (!source->Eof()) {
      ++lines_.back();
      std::size_t changed = groups;
      std::vector<QString> values(groups);
      for (std::size_t i = 0; i < groups; ++i) {
        values[i] = locale_.Display(band.GroupHeaders[i]->Condition->Evaluate(*this, slots_));
        if (changed == groups && (first || values[i] != groupValues[i])) changed = i;
      }
      if (!first) CloseGroups(groupFooters, changed);
      for (std::size_t i = changed; i < groups; ++i) {
        groupValues[i] = values[i];
        PrintBand(band.GroupHeaders[i].get(), true);
      }
      first = false;

      if (!dry_ && band.StartNewPage && lines_.back() > 1 && pageHasBody_) NewPage();
      if (!dry_ && band.KeepTogether && pageHasBody_) {
        const double height = MeasureRow(band);
        if (!Fits(height)) NewPage();
      }
      RunRow(band);
      for (std::size_t i = 0; i < groups && i < band.GroupFooters.size(); ++i) {
        groupFooters[i] = Create(*band.GroupFooters[i]);
      }
      if (band.FooterBand) footer = Create(*band.FooterBand);
      source->Next();
    }
    CloseGroups(groupFooters, 0);
    if (footer) PlaceBreaking(*footer);
    if (reprint) reprint_.pop_back();
    lines_.pop_back();
  }

  // Prints the pending footers of the groups from the innermost down to level.
  void CloseGroups(std::vector<std::optional<Instance>>& footers, std::size_t level) {
    for (std::size_t i = footers.size(); i-- > level;) {
      if (footers[i]) PlaceBreaking(*footers[i]);
      footers[i].reset();
    }
  }

  // Places an instance evaluated earlier, on a new page when it does not fit.
  void PlaceBreaking(const Instance& inst) {
    std::optional<Instance> placed = inst;
    MakeRoom(placed, nullptr);
    PlaceFlowing(std::move(*placed));
  }

  void RunRow(const TReportBand& band) {
    std::optional<Instance> inst = Create(band);
    if (inst && MakeRoom(inst, &band)) PlaceFlowing(std::move(*inst));
    for (const auto& detail : band.Details) RunDataBand(*detail);
  }

  // Moves to a new page when inst does not fit and does not split where it is; the band, when
  // given, is evaluated again there (it may show the page number). False when it is then hidden.
  bool MakeRoom(std::optional<Instance>& inst, const TReportBand* band) {
    if (dry_ || Fits(inst->height) || !pageHasBody_ || SplitsHere(*inst)) return true;
    NewPage();
    if (band) inst = Create(*band);
    return inst.has_value();
  }

  // A stretching band splits at the bottom of the page unless it keeps together and can move
  // to a page of its own.
  bool SplitsHere(const Instance& inst) {
    if (!inst.band->Stretch || (inst.band->KeepTogether && pageHasBody_)) return false;
    Instance head = inst;
    return Split(head, bottom_ - y_).has_value();
  }

  // Places inst from the current position. A stretching band that runs past the bottom gives
  // the page what fits of it and goes on after the next page header, over as many pages as it
  // needs; what cannot split runs over the bottom.
  void PlaceFlowing(Instance inst) {
    while (!dry_ && !Fits(inst.height) && inst.band->Stretch) {
      std::optional<Instance> rest = Split(inst, bottom_ - y_);
      if (!rest) break;
      Place(inst);
      NewPage();
      inst = std::move(*rest);
    }
    Place(inst);
  }

  // Cuts inst room mm below its top. inst keeps what lies above the cut, and of each text or
  // rich text crossing it the whole lines that fit; the rest (the other lines, and whatever
  // cannot split: pictures) is returned as the band's continuation, which starts where the first
  // of these parts started. Frames, rectangles and vertical lines crossing the cut are drawn on
  // both parts. Nothing, and inst unchanged, when no text crossing the cut has a line above it.
  std::optional<Instance> Split(Instance& inst, double room) {
    if (room <= kEpsilon) return std::nullopt;
    Instance head, tail;
    head.band = tail.band = inst.band;
    head.height = room;
    head.contributions = inst.contributions;
    double restart = room;  // where the continuation starts, from the band's top
    bool split = false;
    std::vector<std::size_t> crossing;  // tail items to stretch up to restart
    auto keep = [](Instance& to, PreparedItem item, std::shared_ptr<DeferredText> deferred) {
      to.items.push_back(std::move(item));
      to.deferred.push_back(std::move(deferred));
    };
    for (std::size_t i = 0; i < inst.items.size(); ++i) {
      const PreparedItem& item = inst.items[i];
      const bool isLine = item.kind == PreparedItem::Kind::Line;
      const double top = isLine ? std::min(item.line.y1(), item.line.y2()) : item.rect.top();
      const double bottom = isLine ? std::max(item.line.y1(), item.line.y2()) : item.rect.bottom();
      if (bottom <= room + kEpsilon) {
        keep(head, item, inst.deferred[i]);
      } else if (top >= room - kEpsilon) {
        keep(tail, item, inst.deferred[i]);
      } else if (item.kind == PreparedItem::Kind::Rectangle || (isLine && item.line.dx() == 0) ||
                 (item.kind == PreparedItem::Kind::Text && item.text.isEmpty())) {
        PreparedItem first = item;
        first.rect.setBottom(room);
        if (isLine) first.line = QLineF(item.line.x1(), top, item.line.x1(), room);
        keep(head, std::move(first), nullptr);
        crossing.push_back(tail.items.size());
        keep(tail, item, nullptr);
      } else if (item.kind == PreparedItem::Kind::Text) {
        const double inner = item.rect.width() - 2 * item.padding;
        const int length = FittingTextLength(item.text, item.font, inner, item.wordWrap,
                                             room - top - 2 * item.padding + kEpsilon);
        if (length == 0) {
          restart = std::min(restart, top);
          keep(tail, item, inst.deferred[i]);
          continue;
        }
        PreparedItem first = item;
        first.text = TextStart(item.text, length);
        first.rect.setBottom(room);
        const double used = heights_.Height(first.text, item.font, inner, item.wordWrap);
        keep(head, std::move(first), nullptr);
        if (length == item.text.size()) continue;
        split = true;
        PreparedItem rest = item;
        rest.text = item.text.mid(length);
        rest.rect.setTop(top + used);
        const double needed =
            heights_.Height(rest.text, item.font, inner, item.wordWrap) + 2 * item.padding;
        rest.rect.setHeight(std::max(rest.rect.height(), needed));
        restart = std::min(restart, rest.rect.top());
        keep(tail, std::move(rest), nullptr);
      } else if (item.kind == PreparedItem::Kind::RichText && !item.text.isEmpty()) {
        const double inner = item.rect.width() - 2 * item.padding;
        const double from = item.partTop;
        const double end =
            item.partBottom > 0 ? item.partBottom : MeasureRichTextHeight(item.text, inner);
        const double cut =
            RichTextBreak(item.text, inner, from, room - top - 2 * item.padding + kEpsilon);
        if (cut <= from + kEpsilon) {
          restart = std::min(restart, top);
          keep(tail, item, inst.deferred[i]);
          continue;
        }
        PreparedItem first = item;
        first.rect.setBottom(room);
        first.partTop = from;
        first.partBottom = cut;
        keep(head, std::move(first), nullptr);
        if (cut >= end - kEpsilon) continue;
        split = true;
        PreparedItem rest = item;
        rest.partTop = cut;
        rest.partBottom = end;
        rest.rect.setTop(top + (cut - from));
        rest.rect.setHeight(std::max(rest.rect.height(), end - cut + 2 * item.padding));
        restart = std::min(restart, rest.rect.top());
        keep(tail, std::move(rest), nullptr);
      } else {
        restart = std::min(restart, top);
        keep(tail, item, inst.deferred[i]);
      }
    }
    if (!split || restart <= kEpsilon) return std::nullopt;
    for (std::size_t i : crossing) {
      PreparedItem& item = tail.items[i];
      item.rect.setTop(restart);
      if (item.kind == PreparedItem::Kind::Line) {
        item.line = QLineF(item.line.x1(), restart, item.line.x1(),
                           std::max(item.line.y1(), item.line.y2()));
      }
    }
    tail.height = inst.height - restart;
    for (PreparedItem& item : tail.items) {
      item.rect.translate(0, -restart);
      item.line.translate(0, -restart);
      item.continued = true;
      tail.height = std::max(tail.height, item.rect.bottom());
    }
    inst = std::move(head);
    return tail;
  }

  // Height of one row of band with everything its details print.
  double MeasureRow(const TReportBand& band) {
    dry_ = true;
    dryHeight_ = 0;
    RunRow(band);
    dry_ = false;
    return dryHeight_;
  }

  std::optional<Instance> Create(const TReportBand& band) {
    if (!Shown(band, band.VisibleIf)) return std::nullopt;
    Instance inst;
    inst.band = &band;
    double height = band.Height;
    std::vector<const TReportObject*> shown;
    std::vector<std::pair<const TReportObject*, double>> growth;  // object, height change
    for (const auto& object : band.Objects) {
      if (!Shown(*object, object->VisibleIf)) {
        // A hidden object that shifts frees its room; any other keeps it.
        growth.emplace_back(object.get(), object->Shift ? -object->Rect.height() : 0.0);
        continue;
      }
      inst.items.push_back(MakeItem(*object));
      inst.deferred.push_back(object->Text.UsesTotalPages() ? Defer(*object) : nullptr);
      shown.push_back(object.get());
    }
    GrowCellsTogether(shown, inst.items);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // Only texts that fit their height to their content grow; a picture fitted into its box
      // keeps the box.
      if (!shown[i]->AutoHeight) continue;
      growth.emplace_back(shown[i], inst.items[i].rect.height() - shown[i]->Rect.height());
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i]->Shift) {
        const double dy = ShiftOf(*shown[i], growth);
        inst.items[i].rect.translate(0, dy);
        inst.items[i].line.translate(0, dy);
      }
      if (band.Stretch) height = std::max(height, inst.items[i].rect.bottom());
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!shown[i]->StretchToBand) continue;
      PreparedItem& item = inst.items[i];
      item.rect.setBottom(std::max(item.rect.bottom(), height));
      if (item.kind == PreparedItem::Kind::Line && item.line.dx() == 0) {
        item.line.setP2({item.line.x2(), height});
      }
    }
    inst.height = height;
    if (band.Kind == BandKind::MasterData || band.Kind == BandKind::DetailData) {
      const auto it = accumulatedBy_.find(band.Name);
      if (it != accumulatedBy_.end()) {
        for (int slot : it->second) {
          const AggregateSlot& s = slots_[slot];
          inst.contributions.emplace_back(
              slot, s.isCount ? 0.0 : EvaluateAggregateArgument(s, *this, slots_).AsFloat());
        }
      }
    }
    return inst;
  }

  // Texts that fit their height to their content and stand side by side on one line of the
  // template (the same top and height) are the cells of a table row: each takes the height of
  // the tallest, so that the row's frames and fills line up below its longest text.
  static void GrowCellsTogether(const std::vector<const TReportObject*>& shown,
                                std::vector<PreparedItem>& items) {
    auto isCell = [](const TReportObject* o) {
      return o->Kind == ObjectKind::Text && o->AutoHeight;
    };
    if (std::count_if(shown.begin(), shown.end(), isCell) < 2) return;  // the common case
    std::vector<std::size_t> cells;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (isCell(shown[i])) cells.push_back(i);
    }
    // Heights only rise to their line's tallest, so reading ones already raised is harmless.
    for (std::size_t i : cells) {
      const QRectF& box = shown[i]->Rect;
      double tallest = items[i].rect.height();
      for (std::size_t j : cells) {
        const QRectF& other = shown[j]->Rect;
        if (std::fabs(box.top() - other.top()) < kEpsilon &&
            std::fabs(box.height() - other.height()) < kEpsilon) {
          tallest = std::max(tallest, items[j].rect.height());
        }
      }
      items[i].rect.setHeight(tallest);
    }
  }

  // What the object's text reads now, for writing it when the page count is known.
  std::shared_ptr<DeferredText> Defer(const TReportObject& object) const {
    auto text = std::make_shared<DeferredText>();
    text->object = &object;
    text->locale = &locale_;
    std::vector<std::pair<std::string, std::string>> fields;
    object.Text.CollectFields(fields);
    for (const auto& [dataSet, alias] : fields)
      text->fields[{dataSet, alias}] = Field(dataSet, alias);
    for (const char* name : {"PAGE", "LINE", "DATE", "TIME"})
      text->variables[name] = Variable(name);
    text->aggregates = slots_;
    return text;
  }

  // The sum of the height changes of the objects above object that overlap it horizontally.
  static double ShiftOf(const TReportObject& object,
                        const std::vector<std::pair<const TReportObject*, double>>& growth) {
    double dy = 0;
    const QRectF& r = object.Rect;
    for (const auto& [other, change] : growth) {
      const QRectF& o = other->Rect;
      if (other == &object || o.bottom() > r.top() + kEpsilon) continue;
      if (o.right() <= r.left() + kEpsilon || o.left() >= r.right() - kEpsilon) continue;
      dy += change;
    }
    return dy;
  }

  PreparedItem MakeItem(const TReportObject& object) {
    PreparedItem item;
    item.objectName = object.Name;
    item.rect = object.Rect;
    item.color = object.Color;
    item.fill = object.Fill;
    item.frame = object.Frame;
    item.padding = object.Padding;
    item.penWidth = object.PenWidth;
    switch (object.Kind) {
      case ObjectKind::Text: {
        item.kind = PreparedItem::Kind::Text;
        item.text = object.Text.Evaluate(*this, slots_, object.NumberFormat, object.DateFormat);
        item.font = object.Font;
        item.alignment = object.Alignment;
        item.wordWrap = object.WordWrap;
        if (object.AutoHeight) {
          const double inner = object.Rect.width() - 2 * object.Padding;
          const double needed =
              heights_.Height(item.text, object.Font, inner, object.WordWrap) + 2 * object.Padding;
          item.rect.setHeight(std::max(object.Rect.height(), needed));
        }
        break;
      }
      case ObjectKind::RichText: {
        item.kind = PreparedItem::Kind::RichText;
        item.text = object.Text.Evaluate(*this, slots_, QString(), QString());
        if (object.AutoHeight) {
          const double needed =
              MeasureRichTextHeight(item.text, object.Rect.width() - 2 * object.Padding) +
              2 * object.Padding;
          item.rect.setHeight(std::max(object.Rect.height(), needed));
        }
        break;
      }
      case ObjectKind::Picture: {
        item.kind = PreparedItem::Kind::Picture;
        QImage image = object.PictureField
                           ? Decoded(object.PictureField->Evaluate(*this, slots_).AsBytes())
                           : object.PictureFile;
        item.image = image;
        item.rect = FitKeepingAspect(object.Rect, image.size());
        // No picture takes no room, so that a row without a sketch does not stretch for it.
        if (image.isNull()) item.rect.setHeight(0);
        break;
      }
      case ObjectKind::Line:
        item.kind = PreparedItem::Kind::Line;
        item.line = QLineF(object.Rect.topLeft(), object.Rect.bottomRight());
        break;
      case ObjectKind::Rectangle:
        item.kind = PreparedItem::Kind::Rectangle;
        break;
    }
    return item;
  }

  // Rows showing the same sketch share one image, which the PDF then holds once; the next
  // layouts (the next documents of a batch) find it decoded.
  static QImage Decoded(const QByteArray& bytes) { return TPictureCache::Shared().Decoded(bytes); }

  static QRectF FitKeepingAspect(const QRectF& box, const QSize& image) {
    if (image.isEmpty() || box.isEmpty()) return box;
    const double scale = std::min(box.width() / image.width(), box.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(box.x() + (box.width() - size.width()) / 2,
                  box.y() + (box.height() - size.height()) / 2, size.width(), size.height());
  }

  void Place(const Instance& inst) {
    if (dry_) {
      dryHeight_ += inst.height;
      return;
    }
    PreparedPage& page = out_.pages.back();
    const QPointF offset(page_->Margins.left(), y_);
    std::vector<int> row;
    for (std::size_t i = 0; i < inst.items.size(); ++i) {
      PreparedItem item = inst.items[i];
      item.rect.translate(offset);
      item.line.translate(offset);
      const int index = static_cast<int>(page.items.size());
      if (item.kind == PreparedItem::Kind::Text) row.push_back(index);
      if (inst.deferred[i]) {
        deferred_.push_back({static_cast<int>(out_.pages.size()) - 1, index, inst.deferred[i]});
      }
      page.items.push_back(std::move(item));
    }
    std::stable_sort(row.begin(), row.end(), [&](int a, int b) {
      return page.items[a].rect.left() < page.items[b].rect.left();
    });
    if (!row.empty()) page.rows.push_back(std::move(row));
    y_ += inst.height;
    const BandKind kind = inst.band->Kind;
    if (kind != BandKind::PageHeader && kind != BandKind::PageFooter && kind != BandKind::Header) {
      pageHasBody_ = true;
    }
    for (const auto& [slot, value] : inst.contributions) {
      slots_[slot].total += value;
      ++slots_[slot].rows;
    }
    const auto shown = shownBy_.find(inst.band);
    if (shown != shownBy_.end()) {
      for (int slot : shown->second) {
        slots_[slot].total = 0;
        slots_[slot].rows = 0;
      }
    }
  }

  const ReportTemplate& report_;
  const DataSourceMap& sources_;
  const ReportLocale& locale_;
  const QDateTime now_;
  std::map<std::string, std::vector<int>> accumulatedBy_;
  std::map<const TReportBand*, std::vector<int>> shownBy_;

  PreparedReport out_;
  std::vector<AggregateSlot> slots_;
  struct PendingText {
    int page, item;
    std::shared_ptr<DeferredText> text;
  };
  std::vector<PendingText> deferred_;
  TTextHeightCache heights_;
  const TReportPage* page_ = nullptr;
  int pageInTemplate_ = 0;
  double y_ = 0, bottom_ = 0;
  bool pageHasBody_ = false;
  std::vector<int> lines_;
  std::vector<const TReportBand*> reprint_;
  bool dry_ = false;
  double dryHeight_ = 0;
};

}  // namespace

PreparedReport LayOutReport(const ReportTemplate& report, const DataSourceMap& sources,
                            const ReportLocale& locale) {
  Layout layout(report, sources, locale);
  return layout.Run();
}

QString PreparedReport::PageText(int page) const {
  QString text;
  if (page < 0 || page >= static_cast<int>(pages.size())) return text;
  const PreparedPage& p = pages[page];
  for (const auto& row : p.rows) {
    QStringList cells;
    for (int i : row) cells << p.items[i].text;
    text += cells.join('\t') + '\n';
  }
  return text;
}

}  // namespace estampo
