// Pictures encoded once per process: an export that draws stand-ins and puts the stored image
// objects in their place looks exactly as one that draws the pictures (poppler renders compared
// byte for byte), a file that does not match the pictures drawn is left alone, and the store
// stays within its budget.
#include "report/pdf_picture_store.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "report/pdf_export.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

// A picture whose transparency fades from left to right (written with a soft mask), and an
// opaque one of another size.
QImage Faded() {
  QImage image(40, 20, QImage::Format_ARGB32);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, qRgba(200, 40, 10 * y, 6 * x));
  }
  return image;
}

QImage Opaque() {
  QImage image(16, 24, QImage::Format_RGB32);
  image.fill(qRgb(20, 120, 220));
  return image;
}

PreparedItem PictureAt(const QImage& image, double x, double y) {
  PreparedItem item;
  item.kind = PreparedItem::Kind::Picture;
  item.image = image;
  item.rect = QRectF(x, y, image.width() * 0.7, image.height() * 0.7);
  return item;
}

// Two pages showing the faded picture over a text and again beside the opaque one.
PreparedReport TwoPages(const QImage& faded, const QImage& opaque) {
  PreparedItem text;
  text.kind = PreparedItem::Kind::Text;
  text.text = "Sous le logo";
  text.font = QFont("Liberation Sans", 12);
  text.rect = QRectF(5, 8, 60, 10);
  PreparedReport report;
  PreparedPage first{QSizeF(80, 60), false, {text, PictureAt(faded, 5, 5)}, {}};
  PreparedPage second{QSizeF(80, 60),
                      false,
                      {PictureAt(opaque, 5, 5), PictureAt(faded, 30, 5), PictureAt(faded, 30, 30)},
                      {}};
  report.pages = {first, second};
  return report;
}

class PdfPictureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    RunCommand("pdftoppm -v 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "poppler-utils (pdftoppm) is not installed";
  }

  // The report painted with the round's stand-ins (none when null), kept with the bytes that
  // qpdf reads in place.
  struct Painted {
    QByteArray bytes;
    QPDF pdf;
  };
  static void Paint(const PreparedReport& report, TPdfPictureRound* round, Painted& out) {
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    PaintPdf(report, buffer, "", round);
    buffer.close();
    out.pdf.processMemoryFile("painted", out.bytes.constData(), out.bytes.size());
  }

  // Poppler's render of every page, at a resolution that shows each picture's pixels.
  std::string Render(QPDF& pdf, const std::string& name) {
    const std::string path = folder_.Path(name + ".pdf");
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    RunCommand("pdftoppm -r 150 -png " + Quoted(path) + " " + Quoted(folder_.Path(name)));
    std::string pixels;
    for (const char* page : {"-1.png", "-2.png"}) {
      QFile file(QString::fromStdString(folder_.Path(name + page)));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name << page;
      pixels += file.readAll().toStdString();
    }
    return pixels;
  }

  TemplateFolder folder_;
  const QImage faded_ = Faded(), opaque_ = Opaque();
  const PreparedReport report_ = TwoPages(faded_, opaque_);
};

TEST_F(PdfPictureStoreTest, StoredPicturesPutInPlaceOfTheirStandInsLookAsThePicturesDrawn) {
  TPdfPictureStore store(1 << 20);
  Painted plain;
  Paint(report_, nullptr, plain);

  // The first round draws the pictures themselves and keeps them, the soft mask with the faded.
  TPdfPictureRound first(store);
  EXPECT_EQ(first.For(faded_).cacheKey(), faded_.cacheKey());
  Painted kept;
  Paint(report_, &first, kept);
  ASSERT_TRUE(first.Settle(kept.pdf));
  const auto fadedEncoded = store.Find(faded_.cacheKey());
  ASSERT_TRUE(fadedEncoded);
  ASSERT_EQ(fadedEncoded->parts.size(), 1u);
  EXPECT_EQ(fadedEncoded->parts[0].first, "/SMask");
  ASSERT_TRUE(store.Find(opaque_.cacheKey()));
  EXPECT_TRUE(store.Find(opaque_.cacheKey())->parts.empty());

  // The next round draws one 1x1 stand-in per picture, the same each time the picture shows.
  TPdfPictureRound next(store);
  const QImage standIn = next.For(faded_);
  EXPECT_EQ(standIn.size(), QSize(1, 1));
  EXPECT_EQ(next.For(faded_).cacheKey(), standIn.cacheKey());
  EXPECT_NE(next.For(opaque_).cacheKey(), standIn.cacheKey());
  Painted reused;
  Paint(report_, &next, reused);
  ASSERT_TRUE(next.Settle(reused.pdf));

  const std::string expected = Render(plain.pdf, "plain");
  EXPECT_EQ(Render(kept.pdf, "kept"), expected);
  EXPECT_EQ(Render(reused.pdf, "reused"), expected);
}

// A painted file with other image objects than the round drew pictures: it is left alone, and a
// round that drew stand-ins asks for the pages again.
TEST_F(PdfPictureStoreTest, AFileThatDoesNotMatchThePicturesDrawnIsLeftAlone) {
  PreparedReport fewer = report_;
  fewer.pages[1].items.erase(fewer.pages[1].items.begin());  // without the opaque picture

  TPdfPictureStore store(1 << 20);
  TPdfPictureRound keeping(store);
  for (const QImage& picture : {faded_, opaque_}) keeping.For(picture);
  Painted withOne;
  Paint(fewer, nullptr, withOne);
  EXPECT_TRUE(keeping.Settle(withOne.pdf)) << "no stand-in was drawn";
  EXPECT_FALSE(store.Find(faded_.cacheKey())) << "nothing kept from a file that does not match";

  // As many image objects as pictures, but not in the order the round saw them.
  TPdfPictureRound reversed(store);
  for (const QImage& picture : {opaque_, faded_}) reversed.For(picture);
  Painted inOrder;
  Paint(report_, nullptr, inOrder);
  EXPECT_TRUE(reversed.Settle(inOrder.pdf));
  EXPECT_FALSE(store.Find(faded_.cacheKey()));
  EXPECT_FALSE(store.Find(opaque_.cacheKey()));

  TPdfPictureRound settled(store);
  Painted both;
  Paint(report_, &settled, both);
  ASSERT_TRUE(settled.Settle(both.pdf));
  TPdfPictureRound drawingStandIns(store);
  for (const QImage& picture : {faded_, opaque_}) drawingStandIns.For(picture);
  Painted again;
  Paint(fewer, nullptr, again);
  const std::string before = Render(again.pdf, "before");
  EXPECT_FALSE(drawingStandIns.Settle(again.pdf));
  EXPECT_EQ(Render(again.pdf, "after"), before);
}

EncodedPdfImage OfSize(std::size_t bytes) {
  EncodedPdfImage image;
  image.data.assign(bytes, 'x');
  return image;
}

TEST(PdfPictureStoreBudgetTest, ForgetsTheLeastRecentlyUsedBeyondItsBudget) {
  TPdfPictureStore store(1000);
  store.Keep(1, OfSize(400));
  store.Keep(2, OfSize(400));
  ASSERT_TRUE(store.Find(1));  // 1 is now the more recent
  store.Keep(3, OfSize(400));
  EXPECT_TRUE(store.Find(1));
  EXPECT_FALSE(store.Find(2));
  EXPECT_TRUE(store.Find(3));
  store.Keep(4, OfSize(1001));  // larger than the whole budget: not kept, nothing forgotten
  EXPECT_FALSE(store.Find(4));
  EXPECT_TRUE(store.Find(1));
  EXPECT_TRUE(store.Find(3));
  // A found image stays whole after the store forgets it.
  const auto held = store.Find(1);
  store.Keep(5, OfSize(1000));
  EXPECT_FALSE(store.Find(1));
  EXPECT_EQ(held->data.size(), 400u);
}

}  // namespace
}  // namespace estampo::testing
