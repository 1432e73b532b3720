// "Mail" of the print manager: the report as last prepared is written as a PDF into the mail
// folder ("Devis" beside the executable, created when missing) under a new name (see
// mail_pdf_name.h; base name the document type, "rapport" when there is none); the report is
// refreshed as the display options stand ("Image_Croquis" and "Mem_UW" hidden when their box is
// not ticked) and prepared again; the mail form is opened with the agency, the settings
// database, the user, the client's address, the subject "Caldrine - " and the base name in upper
// case, the PDF as first attachment and then the job's attachments; once the form is closed the
// PDF is deleted, whatever happened (nothing sent, a failed export, a failed form). The PDF is
// written without asking and never opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mail/mail_form_inputs.h"
#include "report/pdf_export.h"
#include "report/report.h"

namespace estampo {

inline constexpr const char* kMailFolderName = "Devis";
inline constexpr const char* kMailSubjectPrefix = "Caldrine - ";

struct DocumentMail {
  std::string folder;  // with a trailing separator
  std::string agence;
  std::string utilisateur;
  std::string typeDocument;  // empty outside a document job
  std::string databasePath;
  std::string clientMail;
  std::vector<std::string> attachments;  // the job's
  bool croquis = true;                   // the display boxes' states
  bool uw = true;
};

// The form is shown by openMailForm and closed when it returns. Returns the PDF's path (deleted
// by then). Errors of the export and of the form are raised after the PDF is deleted.
std::string MailDocument(TReport& report, TReportPdfExport& pdf, const DocumentMail& mail,
                         const std::function<void(const MailFormInputs&)>& openMailForm);

}  // namespace estampo
