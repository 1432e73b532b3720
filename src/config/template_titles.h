// The document titles offered by the print configuration: the names of the folders directly
// inside the documents template folder, one per title, sorted by name (the order a Windows
// folder listing gives, which a plain directory read here does not). Files are no titles. An
// empty folder text, or a folder that does not exist or cannot be read, gives no title.
#pragma once

#include <string>
#include <vector>

namespace estampo {

std::vector<std::string> TemplateTitles(const std::string& documentsFolder);

}  // namespace estampo
