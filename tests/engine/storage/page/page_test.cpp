/*
 * Unit tests of TABSPage and TABSPageController that need no database file. They cover growing a
 * page buffer, refused growth, lending a buffer owned elsewhere, moving a page, per-session table
 * states, and a typed controller that follows the buffer when it grows. Pages use a 128-byte
 * buffer whose data area, which starts kPageHeaderSize bytes in, is filled with counting bytes so
 * contents can be compared after a move or copy. Errors are caught as EABSException and compared
 * by message.
 */
#include "engine/storage/page/page.h"
#include "page_test_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/page/page_controller.h"

namespace estampo {
namespace {

constexpr std::size_t kSize = 128;

// Runs the action and returns the message of any EABSException it throws, or an empty string if
// none is thrown; other exceptions pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.what();
  }
  return "";
}

// A page of its own buffer whose data area counts 0, 1, 2, ...
void FillOwn(TABSPage& page) {
  page.AllocPageBuffer(kSize);
  // Data byte i holds i, so Data()[5] is 5; the data area is shorter than 256 bytes, so the count
  // never wraps.
  std::iota(page.Data(), page.Data() + page.DataSize(), std::uint8_t{0});
}

TEST(PageBufferTest, EnlargingKeepsTheBytesAndZeroesTheTail) {
  TABSPage page;
  FillOwn(page);
  const std::vector<std::uint8_t> before(page.PageBuffer().begin(), page.PageBuffer().end());
  // Growing to the same size is allowed and leaves every byte alone.
  page.EnlargePageBuffer(kSize);
  EXPECT_EQ(std::vector<std::uint8_t>(page.PageBuffer().begin(), page.PageBuffer().end()), before)
      << "the same size changes nothing";
  page.EnlargePageBuffer(3 * kSize);
  ASSERT_EQ(page.PageBuffer().size(), 3 * kSize);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), page.PageBuffer().begin()));
  // DataSize follows the buffer: 384 - kPageHeaderSize.
  EXPECT_EQ(page.DataSize(), 3 * kSize - kPageHeaderSize);
  for (std::size_t i = kSize; i < 3 * kSize; ++i) ASSERT_EQ(page.PageBuffer()[i], 0) << i;
  EXPECT_TRUE(page.OwnBuffer());
}

TEST(PageBufferTest, EnlargeMisuse) {
  struct Case {
    const char* what;
    std::function<void(TABSPage&)> prepare;
    std::size_t newSize;
    std::string message;
  };
  // Each case must fail with its message and leave the buffer as it was: no buffer yet, a freed
  // buffer, or a size one byte smaller than the current one.
  const Case cases[] = {
      {"never allocated", [](TABSPage&) {}, kSize,
       "Invalid page buffer. Buffer is Nil - Native error: 20038"},
      {"freed", [](TABSPage& p) { FillOwn(p), p.FreeAndNilPageBuffer(); }, kSize,
       "Invalid page buffer. Buffer is Nil - Native error: 20038"},
      {"shrinking", FillOwn, kSize - 1, "Invalid page modification - Native error: 20039"},
  };
  for (const Case& c : cases) {
    TABSPage page;
    c.prepare(page);
    const std::vector<std::uint8_t> before(page.PageBuffer().begin(), page.PageBuffer().end());
    EXPECT_EQ(ErrorOf([&] { page.EnlargePageBuffer(c.newSize); }), c.message) << c.what;
    EXPECT_EQ(std::vector<std::uint8_t>(page.PageBuffer().begin(), page.PageBuffer().end()), before)
        << c.what << ": a refused change leaves the buffer as it was";
  }
}

TEST(PageBufferTest, ALentBufferIsSharedWithItsStoreButNeverGrownInPlace) {
  std::vector<std::uint8_t> store(kSize + 8, 0xEE);  // 8 guard bytes behind the page
  TABSPage page;
  FillOwn(page);
  // The page now uses the store's bytes rather than a buffer of its own.
  page.UseStoreBuffer(store.data(), kSize);
  EXPECT_FALSE(page.OwnBuffer());
  EXPECT_EQ(page.PageBuffer().data(), store.data());
  page.SetNextPageNo(77);
  // The next page number sits at bytes 10 to 13 of the page, little-endian, as the store shows.
  EXPECT_EQ(LoadLE<std::int32_t>(&store[10]), 77) << "writes reach the store's buffer";

  // Growing a lent buffer copies it into a new buffer the page owns, leaving the store's bytes
  // where they are.
  page.EnlargePageBuffer(2 * kSize);
  EXPECT_TRUE(page.OwnBuffer());
  EXPECT_NE(page.PageBuffer().data(), store.data());
  EXPECT_EQ(page.NextPageNo(), 77) << "the contents came along";
  // Clearing now touches only the page's own copy.
  page.ClearPageBuffer();
  EXPECT_EQ(page.NextPageNo(), 0);
  EXPECT_EQ(LoadLE<std::int32_t>(&store[10]), 77) << "the store's copy is no longer touched";
  EXPECT_EQ(std::vector<std::uint8_t>(store.end() - 8, store.end()),
            std::vector<std::uint8_t>(8, 0xEE))
      << "nothing was written past the lent buffer";

  page.UseStoreBuffer(store.data(), kSize);
  // Freeing a lent buffer only drops the page's pointer; the page then reports owning its buffer,
  // though it has none.
  page.FreeAndNilPageBuffer();
  EXPECT_FALSE(page.HasPageBuffer());
  EXPECT_TRUE(page.OwnBuffer());
  EXPECT_EQ(LoadLE<std::int32_t>(&store[10]), 77) << "letting go of a lent buffer keeps it";
}

TEST(PageBufferTest, AMovedPageTakesItsBufferAlong) {
  TABSPage page;
  FillOwn(page);
  page.SetTableState(3, 9);
  const std::uint8_t* bytes = page.PageBuffer().data();
  // The move hands over the same bytes along with the recorded table states.
  TABSPage moved(std::move(page));
  EXPECT_EQ(moved.PageBuffer().data(), bytes);
  EXPECT_EQ(moved.Data()[5], 5);
  std::int32_t state = 0;
  EXPECT_TRUE(moved.GetTableState(3, state));
  EXPECT_EQ(state, 9);
  EXPECT_FALSE(page.HasPageBuffer()) << "the source no longer points at the moved bytes";
}

TEST(PageTableStateTest, EachSessionHasItsOwnRecordedState) {
  TABSPage page;
  std::int32_t state = -5;
  EXPECT_FALSE(page.GetTableState(0, state));
  page.SetTableState(4, 40);
  page.SetTableState(-2, 7);
  page.SetTableState(0, 0);
  // For each session, whether a state was recorded and what it is; an unassigned session must
  // leave the output at -5.
  const struct {
    int session;
    bool assigned;
    std::int32_t state;
  } cases[] = {{-2, true, 7}, {-1, false, 0}, {0, true, 0},  {1, false, 0},
               {3, false, 0}, {4, true, 40},  {5, false, 0}, {1000, false, 0}};
  for (const auto& c : cases) {
    state = -5;
    EXPECT_EQ(page.GetTableState(c.session, state), c.assigned) << c.session;
    EXPECT_EQ(state, c.assigned ? c.state : -5) << c.session;
  }
  page.SetTableState(4, 41);
  ASSERT_TRUE(page.GetTableState(4, state));
  EXPECT_EQ(state, 41);
  EXPECT_FALSE(page.GetTableState(-3, state));
  // Session -3 is refused when setting a state, while reading it only reports that no state is
  // recorded.
  EXPECT_THROW(page.SetTableState(-3, 1), std::invalid_argument);
}

// A typed page over the data area, as record and index pages are built.
class CounterPage : public TABSPageController {
 public:
  using TABSPageController::TABSPageController;
  // The counter is the first four bytes of the data area, little-endian.
  std::int32_t Counter() const { return LoadLE<std::int32_t>(PageData()); }
  // The method is const on the controller, yet it writes through to the page it refers to and
  // marks that page dirty.
  void SetCounter(std::int32_t value) const {
    StoreLE(PageData(), value);
    SetIsDirty(true);
  }
};

TEST(PageControllerTest, TypedAccessFollowsTheBufferWhenItGrows) {
  TABSPage page;
  page.AllocPageBuffer(kSize);
  page.FPageNo = 12;
  // The test access class sets the use count, so the controller's UseCount can be checked.
  TABSPageTestAccess::SetUseCount(page, 2);
  const CounterPage counter(page);
  counter.SetCounter(1234);
  EXPECT_TRUE(page.FIsDirty);
  EXPECT_EQ(counter.PageNo(), 12);
  EXPECT_EQ(counter.UseCount(), 2);
  EXPECT_EQ(counter.PageSize(), kSize);
  EXPECT_EQ(counter.PageData(), counter.PageBuffer().data() + kPageHeaderSize);

  // Growth goes through the controller to the page, and PageData then points into the new buffer.
  counter.EnlargePageBuffer(4 * kSize);
  EXPECT_EQ(counter.PageSize(), 4 * kSize);
  EXPECT_EQ(counter.PageDataSize(), 4 * kSize - kPageHeaderSize);
  EXPECT_EQ(counter.Counter(), 1234) << "read through the moved buffer";
  EXPECT_EQ(counter.PageData(), page.Data());
  // Shrinking back to 128 bytes is refused.
  EXPECT_EQ(ErrorOf([&] { counter.EnlargePageBuffer(kSize); }),
            "Invalid page modification - Native error: 20039");
}

}  // namespace
}  // namespace estampo
