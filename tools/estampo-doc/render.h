// estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...]
//                    [--locale NAME]
// lays a template out over a document data file by the print manager's own report assembly, and
// writes the PDF or the CSV named by the output's extension. The --config values (configuration
// field or display name) stand for a stored print configuration: Logo (a picture file), CGV,
// QCM, PiedDePage2 ('%' a line break), PiedDePage1, DebutLigne and FinLigne (a row before and
// after the product lines); Dimensions and Fournisseurs (true or false, false unless given) are
// the print manager's boxes, and Croquis false unticks its sketch box. --locale fixes the
// regional settings that read the data file and show numbers and dates. A page "PageCGV" prints
// only when there are terms (CGV). Errors raise std::runtime_error with the message.
#pragma once

#include <string>
#include <vector>

namespace estampo {

// args are those after "render"; returns the exit code.
int RenderCommand(const std::vector<std::string>& args);

}  // namespace estampo
