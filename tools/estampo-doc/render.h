// estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...]
//                    [--locale NAME]
// lays a template out over a document data file as the print manager would, and writes the PDF
// or the CSV named by the output's extension. The configuration data set gets one row from the
// --config values (field name or display name; Logo takes a picture file, the three booleans
// true or false; Croquis is true unless given). --locale fixes the regional settings that read
// the data file and show numbers and dates. As in the print manager, a page "PageCGV" prints
// only when the configuration has terms (CGV). Errors raise std::runtime_error with the message.
#pragma once

#include <string>
#include <vector>

namespace estampo {

// args are those after "render"; returns the exit code.
int RenderCommand(const std::vector<std::string>& args);

}  // namespace estampo
