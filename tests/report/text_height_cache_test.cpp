// The layout's cache of text heights answers, for every mix of text, font, width and wrapping,
// the height a fresh measure gives: inputs that differ in any one of the four are told apart.
#include <gtest/gtest.h>

#include "report/report_painter.h"
#include "report/text_height_cache.h"

namespace estampo::testing {
namespace {

QFont Font(double points, bool bold = false, const char* family = "Arial") {
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

TEST(TextHeightCacheTest, EachInputChangesTheAnswerAsAFreshMeasureDoes) {
  const QString longText = QStringLiteral(
      "Dormant 70 mm, ouvrant 5 chambres, renfort acier galvanisé, pose en rénovation sur "
      "dormant existant, habillage intérieur et extérieur.");
  struct Case {
    QString text;
    QFont font;
    double width;
    bool wrap;
  };
  // Neighbours differ in one input only; asked twice, so that the second round reads the cache.
  const Case cases[] = {
      {longText, Font(9), 60, true},
      {longText, Font(14), 60, true},
      {longText, Font(14, true), 60, true},
      {longText, Font(14, true, "Times New Roman"), 60, true},
      {longText, Font(9), 25, true},
      {longText, Font(9), 25, false},
      {longText + QStringLiteral("\nSeconde ligne."), Font(9), 25, false},
      {QString(), Font(9), 25, true},
  };
  TTextHeightCache cache;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_DOUBLE_EQ(cache.Height(c.text, c.font, c.width, c.wrap),
                       MeasureTextHeight(c.text, c.font, c.width, c.wrap))
          << c.text.size() << " chars, " << c.font.toString().toStdString() << ", width " << c.width
          << (c.wrap ? ", wrapped" : "") << ", round " << round;
    }
  }
  // The cases do measure differently, or the comparison above could not fail.
  EXPECT_NE(MeasureTextHeight(longText, Font(9), 60, true),
            MeasureTextHeight(longText, Font(14), 60, true));
  EXPECT_NE(MeasureTextHeight(longText, Font(9), 60, true),
            MeasureTextHeight(longText, Font(9), 25, true));
  EXPECT_NE(MeasureTextHeight(longText, Font(9), 25, true),
            MeasureTextHeight(longText, Font(9), 25, false));
}

}  // namespace
}  // namespace estampo::testing
