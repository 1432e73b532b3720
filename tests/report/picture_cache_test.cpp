// Decoded pictures kept by their bytes: equal bytes give the one decoded image, other bytes
// their own, and the cache stays within its budget by forgetting the pictures used least lately.
#include <gtest/gtest.h>

#include <QBuffer>

#include "report/picture_cache.h"

namespace estampo::testing {
namespace {

// PNG bytes of a square of one colour; a side of 10 decodes to 400 bytes of ARGB pixels.
QByteArray Png(int side, QRgb colour) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(PictureCacheTest, EqualBytesShareOneDecodedImage) {
  TPictureCache cache(1 << 20);
  const QByteArray red = Png(10, qRgb(255, 0, 0));
  const QImage first = cache.Decoded(red);
  // An equal copy in other memory, as the next document's field holds it.
  const QImage again = cache.Decoded(QByteArray(red.constData(), red.size()));
  const QImage blue = cache.Decoded(Png(10, qRgb(0, 0, 255)));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(again.cacheKey(), first.cacheKey());
  EXPECT_EQ(first.pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_NE(blue.cacheKey(), first.cacheKey());
  EXPECT_EQ(blue.pixel(3, 3), qRgb(0, 0, 255));
}

TEST(PictureCacheTest, BytesOfNoPictureGiveANullImage) {
  TPictureCache cache(1 << 20);
  EXPECT_TRUE(cache.Decoded(QByteArray()).isNull());
  EXPECT_TRUE(cache.Decoded("not a picture").isNull());
  EXPECT_TRUE(cache.Decoded("not a picture").isNull());
}

TEST(PictureCacheTest, TheBudgetKeepsTheMostRecentlyUsed) {
  TPictureCache cache(1000);  // two pictures of 400 bytes, not three
  const QByteArray a = Png(10, qRgb(1, 0, 0)), b = Png(10, qRgb(2, 0, 0)),
                   c = Png(10, qRgb(3, 0, 0)), large = Png(20, qRgb(4, 0, 0));
  const qint64 keyA = cache.Decoded(a).cacheKey();
  const qint64 keyB = cache.Decoded(b).cacheKey();
  EXPECT_EQ(cache.Decoded(a).cacheKey(), keyA);     // a used after b
  const qint64 keyC = cache.Decoded(c).cacheKey();  // b goes
  // Larger than the budget: decoded every time, and nothing else goes for it.
  const QImage bigger = cache.Decoded(large);
  EXPECT_EQ(bigger.width(), 20);
  EXPECT_NE(cache.Decoded(large).cacheKey(), bigger.cacheKey());
  EXPECT_EQ(cache.Decoded(a).cacheKey(), keyA);
  EXPECT_EQ(cache.Decoded(c).cacheKey(), keyC);
  EXPECT_NE(cache.Decoded(b).cacheKey(), keyB);  // decoded again
}

}  // namespace
}  // namespace estampo::testing
