// Errors of the dataset layer.
//
// EABSEngineError: a failed record operation of a cursor, with a small negative code. Its message
// is the engine's prefix, "Engine Error # ", the code, a space and the code's text; code -8
// carries the text of the operation that failed instead of a fixed one.
//
// EDatabaseError: the dataset contract's own checks (state, missing names, a missing file): a
// plain message without a native code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace estampo {

inline constexpr int kErrAddRecord = -1;
inline constexpr int kErrUpdateRecord = -2;
inline constexpr int kErrDeleteRecord = -3;
inline constexpr int kErrUpdateModified = -4;
inline constexpr int kErrDeleteModified = -5;
inline constexpr int kErrUpdateDeleted = -6;
inline constexpr int kErrDeleteDeleted = -7;
inline constexpr int kErrOperationText = -8;
inline constexpr int kErrUpdateTemporary = -9;
inline constexpr int kErrDeleteTemporary = -10;
inline constexpr int kErrCancelTemporary = -11;
inline constexpr int kErrRecordLocked = -12;
inline constexpr int kErrTableLocked = -13;

inline constexpr std::string_view kEngineErrorPrefix = "Estampo database: ";

class EABSEngineError : public std::runtime_error {
 public:
  // `text` is used for code -8 (and for a code without a text of its own).
  explicit EABSEngineError(int errorCode, std::string_view text = {});

  int ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMessage() const { return FErrorMessage; }

  // The fixed text of a code, empty for -8 and unknown codes.
  static std::string_view TextOf(int errorCode);

 private:
  int FErrorCode;
  std::string FErrorMessage;
};

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace estampo
