/*
 * Returns a height from a hash keyed by text, font, width and wrap, measuring with
 * MeasureTextHeight only on a miss; empty text is zero and never stored.
 */
#include "report/text_height_cache.h"

#include "report/report_painter.h"

namespace estampo {

double TTextHeightCache::Height(const QString& text, const QFont& font, double widthMm, bool wrap) {
  if (text.isEmpty()) return 0.0;
  Key key{text, font, widthMm, wrap};
  const auto found = heights_.constFind(key);
  if (found != heights_.cend()) return *found;
  const double height = MeasureTextHeight(text, font, widthMm, wrap);
  heights_.insert(std::move(key), height);
  return height;
}

}  // namespace estampo
