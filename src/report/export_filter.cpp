/*
 * Builds the message for a failed write. It checks the target's folder first (missing, then not
 * writable), then whether the target is itself a folder, and only then appends the caller's
 * detail.
 */
#include "report/export_filter.h"

#include <QFileInfo>

namespace estampo {

std::string CannotWriteMessage(const std::string& path, const std::string& detail) {
  const QFileInfo target(QString::fromStdString(path));
  const QFileInfo folder(target.absolutePath());
  const std::string start = "cannot write " + path;
  if (!folder.isDir())
    return start + ": the folder " + folder.filePath().toStdString() + " does not exist";
  if (!folder.isWritable())
    return start + ": the folder " + folder.filePath().toStdString() + " is not writable";
  if (target.isDir()) return start + ": it is a folder";
  return detail.empty() ? start : start + ": " + detail;
}

}  // namespace estampo
