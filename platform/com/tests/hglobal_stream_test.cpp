// Streams on global memory: reads stop at the end, writes grow the block where it may grow,
// clones share it, and the block goes with the last stream only when asked.
#include "platform/com/hglobal_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/global_memory.h"

namespace {

// Wraps a plain number so that seeks can be written inline; Seek takes its distance as a
// LARGE_INTEGER, and negative values pass through unchanged.
LARGE_INTEGER Offset(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}

// The struct is filled with 0xbd first, so a field that Stat leaves unset shows up as a wrong
// value instead of passing as zero. STATFLAG_NONAME asks for no name, so there is no string to
// free afterwards.
ULONGLONG SizeOf(IStream* stream) {
  STATSTG st;
  std::memset(&st, 0xbd, sizeof(st));
  EXPECT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  return st.cbSize.QuadPart;
}

// Rewinds, then takes everything in one Read of 64 bytes, so it suits only streams up to that
// length. A stream shorter than 64 bytes must still answer S_OK and tell its true length in got.
// The position is left behind the last byte read, and several tests write on from there.
std::string ReadAll(IStream* stream) {
  EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  std::string out(64, '\xbd');
  ULONG got = 0xdeadbeef;
  EXPECT_EQ(stream->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
  out.resize(got);
  return out;
}

// Copies while the block is locked, since a moveable block has a stable address only then. The
// caller must keep n within the block's size, as nothing here checks it.
std::string BlockBytes(HGLOBAL block, size_t n) {
  auto* p = static_cast<const char*>(GlobalLock(block));
  std::string out(p, n);
  GlobalUnlock(block);
  return out;
}

// GlobalLock answers a usable address for fixed and moveable blocks alike, so one path fills both.
// The caller owns the block until it hands it to a stream created with TRUE.
HGLOBAL BlockWith(UINT flags, const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(flags, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

TEST(HGlobalStreamTest, WrittenBytesReadBackAndReadsStopAtTheEnd) {
  IStream* stream = nullptr;
  // A null block makes the stream allocate its own; TRUE ties that block's life to the last stream
  // on it.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0xdeadbeef;
  ASSERT_EQ(stream->Write("hello", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(SizeOf(stream), 5u);
  EXPECT_EQ(ReadAll(stream), "hello");
  char more[4] = {'x', 'x', 'x', 'x'};
  ULONG got = 0xdeadbeef;
  EXPECT_EQ(stream->Read(more, sizeof(more), &got), S_OK);  // at the end: nothing, not an error
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(more[0], 'x');

  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  // At least 5 and not exactly 5: the block may hold more room than the stream has bytes, so the
  // stream's length is asked of Stat, not of the block.
  EXPECT_GE(GlobalSize(block), 5u);
  EXPECT_EQ(BlockBytes(block, 5), "hello");

  // Many small writes land in order.
  std::string expected = "hello";
  // Writing resumes at position 5, where ReadAll left it. Each chunk is two bytes, so the stream
  // grows to 5 + 5000 * 2 = 10005 bytes over many growths.
  for (int i = 0; i < 5000; ++i) {
    std::string chunk = std::to_string(i % 10) + ";";
    ASSERT_EQ(stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), nullptr), S_OK);
    expected += chunk;
  }
  EXPECT_EQ(SizeOf(stream), expected.size());
  // The handle is asked for again after the growth, so the check does not rest on the earlier
  // value.
  ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  EXPECT_EQ(BlockBytes(block, expected.size()), expected);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(GlobalFlags(block), GMEM_INVALID_HANDLE);  // went with the stream
}

TEST(HGlobalStreamTest, AGivenBlockIsReadAndKeptUnlessItShouldGo) {
  HGLOBAL block = BlockWith(GMEM_MOVEABLE, "abcd");
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
  EXPECT_EQ(SizeOf(stream), 4u);
  EXPECT_EQ(ReadAll(stream), "abcd");
  // ReadAll left the position at 4, so these four bytes append and force the block to grow from 4
  // to 8.
  ASSERT_EQ(stream->Write("efgh", 4, nullptr), S_OK);  // a moveable block grows, same handle
  HGLOBAL now = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &now), S_OK);
  EXPECT_EQ(now, block);
  EXPECT_EQ(BlockBytes(block, 8), "abcdefgh");
  stream->Release();
  EXPECT_NE(GlobalFlags(block), GMEM_INVALID_HANDLE);  // still the caller's
  EXPECT_EQ(GlobalFree(block), nullptr);

  EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), E_INVALIDARG);  // freed: unknown
  // The variable still held the released stream, so null here shows that a failing create clears
  // its out pointer.
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  // Any non-null value serves; it makes the clearing on failure visible.
  HGLOBAL none = reinterpret_cast<HGLOBAL>(0x1);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

TEST(HGlobalStreamTest, SeeksAndSizes) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->Write("ab", 2, nullptr), S_OK);
  ULARGE_INTEGER at;
  at.QuadPart = 0xdeadbeef;
  // Past the end: a later write leaves zeros in the gap.
  ASSERT_EQ(stream->Seek(Offset(2), STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 4u);
  // Position 4 is two past the end of "ab", so the write makes the size 5, with bytes 2 and 3 as
  // the gap.
  ASSERT_EQ(stream->Write("c", 1, nullptr), S_OK);
  // The length is given because the text holds zero bytes; without it the string would end after
  // "ab".
  EXPECT_EQ(ReadAll(stream), std::string("ab\0\0c", 5));
  // Before the start, or an unknown origin: refused, the position stays.
  ASSERT_EQ(stream->Seek(Offset(1), STREAM_SEEK_SET, nullptr), S_OK);
  // 1 - 2 would give -1.
  EXPECT_EQ(stream->Seek(Offset(-2), STREAM_SEEK_CUR, &at), STG_E_SEEKERROR);
  EXPECT_EQ(stream->Seek(Offset(0), 7, &at), STG_E_INVALIDFUNCTION);
  // The end is at 5, so adding the largest signed 64-bit value would overflow; it must be refused,
  // not wrap round.
  EXPECT_EQ(stream->Seek(Offset(0x7fffffffffffffffLL), STREAM_SEEK_END, &at), STG_E_SEEKERROR);
  // Moving by zero from the current position only reports it: still 1 after three refused seeks.
  ASSERT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 1u);
  // SetSize cuts and grows (with zeros).
  ULARGE_INTEGER size;
  size.QuadPart = 1;
  ASSERT_EQ(stream->SetSize(size), S_OK);
  size.QuadPart = 3;
  // Growing again after the cut to one byte must show zeros, not the "b" that stood there before.
  ASSERT_EQ(stream->SetSize(size), S_OK);
  EXPECT_EQ(ReadAll(stream), std::string("a\0\0", 3));
  STATSTG st;
  EXPECT_EQ(stream->Stat(&st, 2), STG_E_INVALIDFLAG);
  stream->Release();
}

TEST(HGlobalStreamTest, GrowthPastTheLimitOrOfABlockThatMayNotMoveFails) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->Write("ab", 2, nullptr), S_OK);
  const LONGLONG limit = LONGLONG{1} << 31;
  // Seeking close to the limit works on a two-byte stream, because a seek alone does not grow it.
  ASSERT_EQ(stream->Seek(Offset(limit - 4), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG written = 0xdeadbeef;
  // The write would end at limit + 4. It is refused as a whole, though its first four bytes would
  // stay below the limit, and the size remains 2.
  EXPECT_EQ(stream->Write("12345678", 8, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(SizeOf(stream), 2u);
  ULARGE_INTEGER size;
  size.QuadPart = static_cast<ULONGLONG>(limit) + 1;
  EXPECT_EQ(stream->SetSize(size), STG_E_MEDIUMFULL);
  EXPECT_EQ(stream->Seek(Offset(limit + 1), STREAM_SEEK_SET, nullptr), STG_E_SEEKERROR);
  stream->Release();

  // A fixed block's handle is its address: it may not move, so it takes no more than it holds.
  HGLOBAL fixed = BlockWith(GMEM_FIXED, "wxyz");
  ASSERT_EQ(CreateStreamOnHGlobal(fixed, FALSE, &stream), S_OK);
  // Overwriting inside the four bytes needs no growth, so a fixed block allows it.
  EXPECT_EQ(stream->Write("WX", 2, nullptr), S_OK);
  EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(stream->Write("!", 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadAll(stream), "WXyz");
  stream->Release();
  EXPECT_EQ(GlobalFree(fixed), nullptr);

  // A block its owner keeps locked may not move either.
  HGLOBAL held = BlockWith(GMEM_MOVEABLE, "ab");
  void* pinned = GlobalLock(held);
  // TRUE gives the block to the stream, which is why no GlobalFree follows.
  ASSERT_EQ(CreateStreamOnHGlobal(held, TRUE, &stream), S_OK);
  EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(stream->Write("cd", 2, nullptr), STG_E_MEDIUMFULL);
  // The same address shows that the refused write did not move the block. This lock comes on top
  // of the first, hence two unlocks.
  EXPECT_EQ(GlobalLock(held), pinned);
  GlobalUnlock(held);
  GlobalUnlock(held);
  stream->Release();
}

TEST(HGlobalStreamTest, ClonesShareTheBlockEachWithItsOwnPosition) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->Write("0123456789", 10, nullptr), S_OK);
  ASSERT_EQ(stream->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
  IStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  char c = 0;
  ASSERT_EQ(clone->Read(&c, 1, nullptr), S_OK);
  EXPECT_EQ(c, '4');  // starts where the original was
  ASSERT_EQ(stream->Read(&c, 1, nullptr), S_OK);
  EXPECT_EQ(c, '4');  // the original did not move
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(clone, &block), S_OK);
  stream->Release();
  EXPECT_NE(GlobalFlags(block), GMEM_INVALID_HANDLE);  // the clone still uses it
  EXPECT_EQ(ReadAll(clone), "0123456789");

  // CopyTo copies from the position on, as far as asked.
  IStream* target = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
  ASSERT_EQ(clone->Seek(Offset(3), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER want, read, written;
  want.QuadPart = 100;
  // Only 10 - 3 = 7 bytes are left, so asking for 100 copies 7 and still succeeds.
  ASSERT_EQ(clone->CopyTo(target, want, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 7u);
  EXPECT_EQ(written.QuadPart, 7u);
  EXPECT_EQ(ReadAll(target), "3456789");
  target->Release();

  IUnknown* unknown = nullptr;
  ASSERT_EQ(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Gives back the reference from QueryInterface; otherwise the clone's last Release below would
  // not reach 0.
  unknown->Release();
  void* other = nullptr;
  EXPECT_EQ(clone->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(GlobalFlags(block), GMEM_INVALID_HANDLE);
}

}  // namespace
