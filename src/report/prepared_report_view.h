// What shows a prepared report: the report hands every new result to the view attached to it,
// so an embedded preview follows each PrepareReport. The report core knows no widget; the
// preview widget of the report's user interface library is one such view.
#pragma once

#include <memory>

#include "report/prepared_report.h"

namespace estampo {

class TPreparedReportView {
 public:
  virtual ~TPreparedReportView() = default;
  virtual void SetPreparedReport(std::shared_ptr<const PreparedReport> report) = 0;
};

}  // namespace estampo
