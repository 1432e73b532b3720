// Lays a template out over the rows of its data sets into a PreparedReport.
//
// Each visible template page starts a new output page. On every output page: the page header
// at the top (the first page of a template page only when PrintOnFirstPage), the page footer at
// the bottom (room for it is kept free), and between them the report title (once), the master
// data bands (one row each, with their header, group headers and footers, details and footer)
// and the summary. A band that does not fit in the room left moves to a new page, unless the
// page holds nothing yet. A stretching band instead splits at the bottom of the page between
// the lines of its texts and rich texts and goes on after the next page header, over as many
// pages as it needs (with KeepTogether it first moves to a page of its own); a band that cannot
// split and is taller than a page is printed and runs over. A data band
// with KeepTogether moves to a new page with its details when they do not fit together;
// StartNewPage puts every row after the first on a new page. Invisible bands and objects (the
// Visible flag or a false VisibleIf) are left out; the rows of an invisible data band are still
// walked so that its details print. Group footers and data band footers are evaluated on the
// last row they close.
//
// SUM and COUNT add up the rows of their band as they are printed and start again after the
// band that shows them is printed (group footers give group totals, page footers page totals,
// the summary report totals). The layout runs once: a text that shows TotalPages keeps what it
// reads (fields, page, line, totals) and is written when the page count is known; its height
// is measured with the pages counted so far.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "report/prepared_report.h"
#include "report/report_data_source.h"
#include "report/report_locale.h"
#include "report/report_template.h"

namespace estampo {

// A template that cannot be laid out with the data sets given (an unknown data set).
class EReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using DataSourceMap = std::map<std::string, TReportDataSource*>;

PreparedReport LayOutReport(const ReportTemplate& report, const DataSourceMap& sources,
                            const ReportLocale& locale);

}  // namespace estampo
