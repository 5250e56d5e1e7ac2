/*
 * Checks the clipboard calls and the queries on a dropped-files block, using global memory blocks
 * built in the tests. The clipboard is state shared by the whole process, so the fixture resets it
 * before and after each test. A block belongs to the test until SetClipboardData accepts it; from
 * then on EmptyClipboard frees it, which the tests see through GlobalFlags. The drop tests leave
 * the clipboard alone and pass their block straight to DragQueryFileA as an HDROP.
 */
#include "platform/shell/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/base/errors.h"
#include "platform/base/global_memory.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/drag_drop.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::shell::ResetClipboardForTesting(); }
  void TearDown() override { platform::shell::ResetClipboardForTesting(); }
};

// Copies exactly `size` bytes, so a text's size must count its zero: "hello" needs 6. The caller
// owns the block until a clipboard call takes it.
HGLOBAL Block(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

TEST_F(ClipboardTest, SettingDataUnopenedFailsAndTheCallerKeepsTheHandle) {
  HGLOBAL h = Block("x", 2);
  // The marker value proves that the failing call itself set the last error.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_EQ(GlobalSize(h), 2u) << "still the caller's";
  GlobalFree(h);
  EXPECT_FALSE(CloseClipboard());
}

TEST_F(ClipboardTest, FormatsAreListedInOrderAndEmptyingFreesOwnedHandles) {
  const UINT custom = RegisterClipboardFormatA("Korvanta Recipients");
  EXPECT_GE(custom, 0xC000u);
  // The lookup ignores case, so the second spelling gets the first one's number.
  EXPECT_EQ(RegisterClipboardFormatA("korvanta recipients"), custom);
  HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(0x4242));
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);
  HGLOBAL text = Block("hello", 6);
  HGLOBAL mine = Block("abc", 3);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  EXPECT_EQ(SetClipboardData(custom, mine), mine);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
  EXPECT_EQ(CountClipboardFormats(), 3);
  // Each call takes the previous format and answers the next; 0 starts the walk and 0 ends it. The
  // order is that of setting, not of the numbers.
  EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), custom);
  EXPECT_EQ(EnumClipboardFormats(custom), static_cast<UINT>(CF_BITMAP));
  EXPECT_EQ(EnumClipboardFormats(CF_BITMAP), 0u);
  EXPECT_EQ(GetClipboardData(custom), mine);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GlobalFlags(text), static_cast<UINT>(GMEM_INVALID_HANDLE)) << "freed by the clipboard";
  EXPECT_EQ(GlobalFlags(mine), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GetObjectType(bitmap), 0u) << "the bitmap is deleted";
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(CloseClipboard());
  char name[64];
  // The length, 19, leaves out the zero, and the name keeps its first spelling.
  EXPECT_EQ(GetClipboardFormatNameA(custom, name, sizeof name), 19);
  EXPECT_STREQ(name, "Korvanta Recipients");
}

TEST_F(ClipboardTest, AnotherThreadCannotOpenItWhileItIsOpen) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL other = TRUE;
  DWORD error = 0;
  std::thread([&] {
    other = OpenClipboard(nullptr);
    // The last error is kept per thread, so it has to be read inside this one.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(other);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TextWithoutItsZeroIsBoundedByTheBlock) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, Block("abcdef", 4));  // no zero inside the block
  CloseClipboard();
  EXPECT_EQ(platform::shell::ReadClipboardText(nullptr), "abcd");
  ASSERT_TRUE(platform::shell::WriteClipboardText(nullptr, "copied"));
  EXPECT_EQ(platform::shell::ReadClipboardText(nullptr), "copied");
}

TEST_F(ClipboardTest, DroppedFilesAreCountedMeasuredAndCopiedWithinBounds) {
  HGLOBAL block = platform::shell::MakeDropFiles({"/tmp/a.jpg", "/tmp/second.png"}, {5, 6});
  HDROP drop = reinterpret_cast<HDROP>(block);
  // Index 0xFFFFFFFF asks for the number of files, and a null buffer asks for a name's length
  // without its zero.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 15u);
  char buffer[8];
  std::memset(buffer, 0xbd, sizeof buffer);
  // Size 6 leaves room for five characters and the zero, so bytes 6 and 7 keep their fill.
  EXPECT_EQ(DragQueryFileA(drop, 1, buffer, 6), 5u);
  EXPECT_STREQ(buffer, "/tmp/");
  EXPECT_EQ(static_cast<unsigned char>(buffer[6]), 0xbd) << "nothing past the size";
  EXPECT_EQ(DragQueryFileA(drop, 2, buffer, sizeof buffer), 0u);
  POINT p{};
  EXPECT_TRUE(DragQueryPoint(drop, &p));
  EXPECT_EQ(p.x, 5);
  DragFinish(drop);
}

TEST_F(ClipboardTest, HostileDropBlocksGiveNoFilesPastTheirEnd) {
  struct Case {
    const char* name;
    DWORD offset;
    std::string names;  // bytes after the header
    UINT files;
  };
  // A name counts once its zero lies inside the block: "one" does, "two" does not. The explicit
  // length 7 keeps the zero between them.
  const Case cases[] = {
      {"offset past the end", 4096, "a\0\0", 0},
      {"offset inside the header", 4, "a\0\0", 0},
      {"no final zero", sizeof(DROPFILES), std::string("one\0two", 7), 1},
      {"nothing but a name", sizeof(DROPFILES), "abc", 0},
  };
  for (const auto& c : cases) {
    std::string bytes(sizeof(DROPFILES), '\0');
    DROPFILES header{};
    header.pFiles = c.offset;
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes += c.names;
    HGLOBAL block = Block(bytes.data(), bytes.size());
    EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0), c.files)
        << c.name;
    GlobalFree(block);
  }
}

}  // namespace
