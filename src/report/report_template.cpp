/*
 * Walks the band tree of each template page, depth first, to count components and to find one by
 * name.
 */
#include "report/report_template.h"

namespace estampo {

namespace {

// A band is visited before its nested bands, in the order header, group headers, details, group
// footers, footer, so nested details are reached too.
void VisitBand(TReportBand* band, const std::function<void(TReportBand&)>& visit) {
  if (!band) return;
  visit(*band);
  VisitBand(band->HeaderBand.get(), visit);
  for (auto& b : band->GroupHeaders) VisitBand(b.get(), visit);
  for (auto& b : band->Details) VisitBand(b.get(), visit);
  for (auto& b : band->GroupFooters) VisitBand(b.get(), visit);
  VisitBand(band->FooterBand.get(), visit);
}

}  // namespace

void ForEachBand(const TReportPage& page, const std::function<void(TReportBand&)>& visit) {
  VisitBand(page.ReportTitle.get(), visit);
  VisitBand(page.PageHeader.get(), visit);
  for (const auto& b : page.DataBands) VisitBand(b.get(), visit);
  VisitBand(page.Summary.get(), visit);
  VisitBand(page.PageFooter.get(), visit);
}

int ReportTemplate::ComponentCount() const {
  int count = 0;
  for (const auto& page : Pages) {
    // Each page counts itself, and each band counts itself plus its objects.
    ++count;
    ForEachBand(*page,
                [&](TReportBand& band) { count += 1 + static_cast<int>(band.Objects.size()); });
  }
  return count;
}

TReportComponent* ReportTemplate::FindComponent(const std::string& name) const {
  TReportComponent* found = nullptr;
  for (const auto& page : Pages) {
    // The page name is checked before its bands; the first match in walk order wins over later
    // duplicates.
    if (page->Name == name) return page.get();
    ForEachBand(*page, [&](TReportBand& band) {
      // ForEachBand cannot stop early, so the visitor just returns once a match is held.
      if (found) return;
      if (band.Name == name) found = &band;
      for (auto& o : band.Objects) {
        if (!found && o->Name == name) found = o.get();
      }
    });
    if (found) return found;
  }
  return nullptr;
}

}  // namespace estampo
