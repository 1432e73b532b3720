// Pictures decoded from their bytes, kept for the layouts that follow: a batch of documents shows
// the same logo and sketches in each, and decoding a picture (a PNG logo) costs more than laying
// out a page of text. A picture is found by its bytes, compared whole. The cache holds at most
// its budget of decoded pixel bytes and forgets the pictures used least recently beyond it; a
// picture larger than the whole budget is decoded but not kept, and so are bytes that decode to
// no picture (a null image). The images are shared, never changed in place (QImage copies on
// write). Safe to use from several threads.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <cstddef>
#include <list>
#include <mutex>

namespace estampo {

class TPictureCache {
 public:
  explicit TPictureCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

  QImage Decoded(const QByteArray& bytes);

  // The process's cache, used by every layout.
  static TPictureCache& Shared();

 private:
  struct Entry {
    QByteArray bytes;
    QImage image;
  };
  using Entries = std::list<Entry>;  // most recently used first

  void Forget(Entries::iterator entry);

  std::mutex mutex_;
  const std::size_t budget_;
  std::size_t used_ = 0;
  Entries entries_;
  QHash<QByteArray, Entries::iterator> byBytes_;
};

}  // namespace estampo
