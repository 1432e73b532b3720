// The MIME content type of an attached file, from its extension in any letter case;
// "application/octet-stream" for an extension the table does not know.
#pragma once

#include <string>
#include <string_view>

namespace estampo {

std::string ContentTypeForFile(std::string_view fileName);

}  // namespace estampo
