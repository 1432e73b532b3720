// Pictures of the PDF exports encoded once per process. Qt's PDF writer encodes every picture it
// draws (JPEG for the colours, zlib for the transparency) afresh in each file, and for a quote
// with a logo and sketches that costs more than painting its text. An export therefore draws a
// picture the store already holds as a 1x1 stand-in in the same box, and once painted puts the
// stored image object (its dictionary, its encoded data and the masks it refers to) in place of
// the stand-in's; the pictures the store does not hold yet are drawn whole and their image
// objects kept for the next exports. The painted pages are the same either way but for the
// stand-in's own size in the matrix that places it (the product of the two is the picture's box).
//
// Pictures are known by QImage::cacheKey, which stays as long as the picture is not changed (the
// picture cache hands out the same image for the same bytes). The image objects of the painted
// file are matched to the pictures by order: the writer numbers an image object when a picture
// is first drawn, and each must have the size of what was drawn. When the painted file holds
// other image objects than the pictures drawn (images of rich text), nothing is matched and the
// export must be painted again without stand-ins. The store holds at most its budget of encoded
// bytes and forgets the pictures used least recently beyond it. Safe to use from several threads.
#pragma once

#include <QHash>
#include <QImage>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "report/report_painter.h"

class QPDF;
class QPDFObjectHandle;

namespace estampo {

// An image object of a PDF file, as written: its dictionary entries (unparsed, without
// /Length), its data still encoded, and the streams its dictionary refers to (/SMask, /Mask).
struct EncodedPdfImage {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string data;
  std::vector<std::pair<std::string, EncodedPdfImage>> parts;

  std::size_t Size() const;
};

class TPdfPictureStore {
 public:
  explicit TPdfPictureStore(std::size_t budgetBytes) : budget_(budgetBytes) {}

  // The encoded picture, or null when the store does not hold it.
  std::shared_ptr<const EncodedPdfImage> Find(qint64 key);
  void Keep(qint64 key, EncodedPdfImage image);

  // The process's store, used by every PDF export.
  static TPdfPictureStore& Shared();

 private:
  struct Entry {
    qint64 key;
    std::shared_ptr<const EncodedPdfImage> image;
  };
  using Entries = std::list<Entry>;  // most recently used first

  std::mutex mutex_;
  const std::size_t budget_;
  std::size_t used_ = 0;
  Entries entries_;
  QHash<qint64, Entries::iterator> byKey_;
};

// The pictures of one export: hands the painter the stand-ins, then sets the painted file right.
class TPdfPictureRound : public PictureStandIns {
 public:
  explicit TPdfPictureRound(TPdfPictureStore& store) : store_(store) {}

  QImage For(const QImage& picture) override;

  // Puts the stored pictures in place of their stand-ins in the painted file and keeps the
  // pictures drawn whole in the store. When the file's image objects do not match the pictures
  // drawn, it leaves the file and the store as they are: false when a stand-in was drawn (the
  // pages must then be painted again without them), true otherwise.
  bool Settle(QPDF& painted);

 private:
  struct Drawn {
    qint64 key;
    QImage shown;                                    // the picture or its stand-in
    std::shared_ptr<const EncodedPdfImage> encoded;  // set for a stand-in
  };

  // Whether the image object has the size of what was drawn: a check on the match by order.
  static bool SameSize(QPDFObjectHandle& image, const Drawn& drawn);

  TPdfPictureStore& store_;
  std::vector<Drawn> drawn_;  // in the order first drawn
  QHash<qint64, std::size_t> byKey_;
};

}  // namespace estampo
