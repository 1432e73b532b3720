/*
 * Builds the messages of cursor record errors from a code table indexed by the negated code.
 * TextOf maps a code to its fixed text. Where that text is empty, MessageOf and the constructor
 * fall back to the caller's text. The full message goes to std::runtime_error, and the bare text
 * is kept for ErrorMessage.
 */
#include "engine/sql/engine_error.h"

#include <array>

namespace estampo {

namespace {

// Entry i is the text of code -(i+1); the empty entry at index 7 is code -8, whose text comes from
// the caller.
constexpr std::array<std::string_view, 13> kTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by another process",
    "Error deleting record - record was modified by another process",
    "Error updating record - record was deleted by another process",
    "Error deleting record - record was deleted by another process",
    "",
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

std::string MessageOf(int errorCode, std::string_view text) {
  std::string_view fixed = EABSEngineError::TextOf(errorCode);
  // Example: code -12 gives "Estampo database: Engine Error # -12 Record is locked".
  if (fixed.empty()) fixed = text;
  std::string message(kEngineErrorPrefix);
  message += "Engine Error # ";
  message += std::to_string(errorCode);
  message += ' ';
  message += fixed;
  return message;
}

}  // namespace

EABSEngineError::EABSEngineError(int errorCode, std::string_view text)
    : std::runtime_error(MessageOf(errorCode, text)),
      FErrorCode(errorCode),
      FErrorMessage(TextOf(errorCode).empty() ? std::string(text)
                                              : std::string(TextOf(errorCode))) {}

std::string_view EABSEngineError::TextOf(int errorCode) {
  // Only codes -1 to -13 have entries, and code -13 maps to index 12; any code that is positive,
  // zero or below -13 gives an empty view.
  if (errorCode > -1 || errorCode < -static_cast<int>(kTexts.size())) return {};
  return kTexts[static_cast<std::size_t>(-errorCode - 1)];
}

}  // namespace estampo
