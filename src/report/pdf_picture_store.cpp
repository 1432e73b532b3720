#include "report/pdf_picture_store.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cassert>
#include <map>

namespace estampo {
namespace {

// The logo and a few hundred sketches of a batch of quotes, as the PDF writer encodes them.
constexpr std::size_t kSharedBudgetBytes = 16 * 1024 * 1024;

// /Length is left out because replaceStreamData sets it again from the data. Stream-valued entries
// become nested parts, and every other value is kept as its unparsed text.
EncodedPdfImage Capture(QPDFObjectHandle stream) {
  EncodedPdfImage image;
  QPDFObjectHandle dict = stream.getDict();
  for (const std::string& key : dict.getKeys()) {
    if (key == "/Length") continue;
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isStream()) {
      image.parts.emplace_back(key, Capture(value));
    } else {
      image.entries.emplace_back(key, value.unparseResolved());
    }
  }
  // getRawStreamData returns the bytes with their filters still applied, so nothing is decoded or
  // encoded again.
  const std::shared_ptr<Buffer> data = stream.getRawStreamData();
  image.data.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  return image;
}

void Install(QPDF& pdf, QPDFObjectHandle stream, const EncodedPdfImage& image) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  for (const auto& [key, text] : image.entries) dict.replaceKey(key, QPDFObjectHandle::parse(text));
  for (const auto& [key, part] : image.parts) {
    QPDFObjectHandle partStream = QPDFObjectHandle::newStream(&pdf);
    Install(pdf, partStream, part);
    dict.replaceKey(key, partStream);
  }
  stream.replaceDict(dict);
  // The data goes in as it was encoded; the dictionary keeps its own filter entries.
  stream.replaceStreamData(image.data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
}

// The image objects the pages show, in the order the writer made them.
std::vector<QPDFObjectHandle> ImagesInOrder(QPDF& pdf) {
  // Keying by object id and generation counts an image shown on several pages only once, and the
  // map's ascending object numbers give the writer's order.
  std::map<QPDFObjGen, QPDFObjectHandle> images;
  for (const QPDFObjectHandle& page : pdf.getAllPages()) {
    for (auto& [name, image] : QPDFPageObjectHelper(page).getImages()) {
      images.emplace(image.getObjGen(), image);
    }
  }
  std::vector<QPDFObjectHandle> ordered;
  ordered.reserve(images.size());
  for (auto& [id, image] : images) ordered.push_back(image);
  return ordered;
}

}  // namespace

// An entry that is missing or not an integer counts as a mismatch.
bool TPdfPictureRound::SameSize(QPDFObjectHandle& image, const Drawn& drawn) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
  return width.isInteger() && height.isInteger() && width.getIntValue() == drawn.shown.width() &&
         height.getIntValue() == drawn.shown.height();
}

std::size_t EncodedPdfImage::Size() const {
  std::size_t size = data.size();
  for (const auto& [key, text] : entries) size += key.size() + text.size();
  for (const auto& [key, part] : parts) size += key.size() + part.Size();
  return size;
}

TPdfPictureStore& TPdfPictureStore::Shared() {
  static TPdfPictureStore store(kSharedBudgetBytes);
  return store;
}

std::shared_ptr<const EncodedPdfImage> TPdfPictureStore::Find(qint64 key) {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.constFind(key);
  if (found == byKey_.cend()) return nullptr;
  // splice moves the node to the front without invalidating the iterators in byKey_.
  entries_.splice(entries_.begin(), entries_, *found);
  return entries_.front().image;
}

void TPdfPictureStore::Keep(qint64 key, EncodedPdfImage image) {
  // The size is measured before taking the lock, and an image over the whole budget is never
  // stored.
  const std::size_t cost = image.Size();
  if (cost > budget_) return;
  std::lock_guard lock(mutex_);
  if (byKey_.contains(key)) return;  // another export kept it meanwhile
  // The loop always ends, since cost is at most the budget. With a 16 MiB budget, 15 MiB used and
  // a cost of 2 MiB, it evicts from the back until at most 14 MiB is used.
  while (used_ + cost > budget_) {
    const Entry& last = entries_.back();
    assert(used_ >= last.image->Size());
    used_ -= last.image->Size();
    byKey_.remove(last.key);
    entries_.pop_back();
  }
  entries_.push_front({key, std::make_shared<const EncodedPdfImage>(std::move(image))});
  byKey_.insert(key, entries_.begin());
  used_ += cost;
}

QImage TPdfPictureRound::For(const QImage& picture) {
  const qint64 key = picture.cacheKey();
  const auto seen = byKey_.constFind(key);
  // A picture drawn again gets the same image, so the writer makes one object for it and drawn_
  // keeps one entry per key.
  if (seen != byKey_.cend()) return drawn_[*seen].shown;
  Drawn drawn{key, picture, store_.Find(key)};
  if (drawn.encoded) {
    // Its own image for each picture, so that the writer makes an image object for each.
    drawn.shown = QImage(1, 1, QImage::Format_RGB32);
    drawn.shown.fill(Qt::white);
  }
  byKey_.insert(key, drawn_.size());
  drawn_.push_back(std::move(drawn));
  return drawn_.back().shown;
}

// When the objects do not match but every picture was drawn whole, the file is already right and
// returns true, yet nothing is stored.
bool TPdfPictureRound::Settle(QPDF& painted) {
  std::vector<QPDFObjectHandle> images = ImagesInOrder(painted);
  const bool matched = images.size() == drawn_.size() &&
                       std::equal(images.begin(), images.end(), drawn_.begin(), SameSize);
  if (!matched) {
    return std::none_of(drawn_.begin(), drawn_.end(), [](const Drawn& d) { return d.encoded; });
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (drawn_[i].encoded) {
      Install(painted, images[i], *drawn_[i].encoded);
    } else {
      store_.Keep(drawn_[i].key, Capture(images[i]));
    }
  }
  return true;
}

}  // namespace estampo
