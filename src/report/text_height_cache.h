// Heights of plain texts measured during one layout, kept by text, font, width and wrapping: a
// band that keeps together is measured for fit and then laid out again on the page it goes to,
// and rows repeat texts, so most measures are asked more than once. A cached height is the one
// MeasureTextHeight (report_painter.h) gives for the same four inputs.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>

namespace estampo {

class TTextHeightCache {
 public:
  // Height in mm of text in a box widthMm wide, as MeasureTextHeight measures it.
  double Height(const QString& text, const QFont& font, double widthMm, bool wrap);

 private:
  struct Key {
    QString text;
    QFont font;
    double widthMm;
    bool wrap;
    bool operator==(const Key& other) const {
      return widthMm == other.widthMm && wrap == other.wrap && text == other.text &&
             font == other.font;
    }
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, key.text, key.font, key.widthMm, key.wrap);
  }

  QHash<Key, double> heights_;
};

}  // namespace estampo
