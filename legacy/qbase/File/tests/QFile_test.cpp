/*
 * Runs the file class against real files in a per-test sandbox and a heap whose limit can be
 * lowered to force allocation failures. Successful calls are checked through their answers and the
 * file's content on disk. Failing calls are checked through the first information record of the
 * exception, down to the reported method and line, so a change to one of those values in a throw
 * fails here. A file is closed, by Close or by the end of its scope, before its written content is
 * read back.
 */
#include "legacy/qbase/File/QFile.h"

#include <gtest/gtest.h>

#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/File/QMemBuf.h"
#include "platform/base/errors.h"
#include "platform/base/process_heap.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

class QFileTest : public platform::testing::SandboxTest {
 protected:
  // The heap limit outlives the test that sets it. Without this reset, a limit of 200 or 1024
  // bytes would still be in force for the allocations of the following tests.
  void TearDown() override { platform::SetHeapLimit(0); }
  std::string Path(const char* name) { return sandbox_.Path(name); }
};

TEST_F(QFileTest, CreateInMissingFolderThrows3000WithThePath) {
  const std::string path = Path("missing/file.txt");
  try {
    QFile file(path);
    FAIL() << "opened " << path;
  } catch (const QFileException& e) {
    const QExceptionInfo& info = e.GetFirstInfo();
    EXPECT_EQ(info.GetErrorCode(), 3000);
    // 3 is the Win32 code for a missing path. A missing file in an existing folder would give 2.
    EXPECT_EQ(info.GetWin32ErrorCode(), 3) << "Win32 error";
    EXPECT_EQ(info.GetExtraText(), path);
    EXPECT_EQ(info.GetMethod(), "Create");
    EXPECT_EQ(info.GetLine(), 89);
    EXPECT_EQ(info.GetFile(), ".\\File\\QFile");
    EXPECT_EQ(info.GetDescription(), "Couldn't open the file.");
  }
}

TEST_F(QFileTest, WriteStringAnswersTwoForAnEmptyText) {
  const std::string path = Path("out.txt");
  QFile file(path);
  // The odd start value shows that an empty text leaves the count untouched; starting from 0 could
  // not tell that from a written 0.
  DWORD written = 0xdeadbeef;
  EXPECT_EQ(file.WriteString("", &written), 2u);
  EXPECT_EQ(written, 0xdeadbeefu) << "count written for an empty text";
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.WriteString("abc", &written), 1u);
  EXPECT_EQ(written, 3u);
  // A default-constructed buffer has size 0 and no block, and gets the same answer 2 as an empty
  // text.
  QMemBuf empty;
  EXPECT_EQ(file.Write(empty), 2u);
  file.Close();
  EXPECT_EQ(ReadFile(path), "abc");
  EXPECT_EQ(file.GetFileName(), "");
}

TEST_F(QFileTest, ReadStringTextModeStopsAtZeroByteBinaryModeKeepsAll) {
  const std::string path = Path("zero.bin");
  // The explicit length 5 is needed: built from the literal alone, the string would stop at the
  // zero byte and the file would hold just "ab".
  WriteFile(path, std::string("ab\0cd", 5));
  {
    QFile file(path);
    std::string text = "x";
    DWORD read = 0xdeadbeef;
    file.ReadString(text, &read, true);
    EXPECT_EQ(text, "xab") << "text mode appends up to the zero byte";
    // The count tells the bytes read from the file, not the characters appended: 5 read, 2
    // appended.
    EXPECT_EQ(read, 5u);
  }
  {
    QFile file(path);
    std::string text = "old";
    file.ReadString(text, nullptr, false);
    // Binary mode replaces the earlier "old", where text mode appended to "x".
    EXPECT_EQ(text, std::string("ab\0cd", 5));
  }
  {
    WriteFile(path, "");
    QFile file(path);
    std::string text = "old";
    file.ReadString(text, nullptr, false);
    EXPECT_EQ(text, "");
  }
}

TEST_F(QFileTest, ReadAndWriteWholeBuffers) {
  const std::string in = Path("in.bin");
  const std::string out = Path("out.bin");
  WriteFile(in, "hello buffer");
  QMemBuf buffer;
  {
    QFile file(in);
    EXPECT_NE(file.Read(buffer), 0u);
  }
  // Read has sized the buffer to the file: 5 letters, a blank and 6 letters make 12. The check
  // must stop the test, as the next line relies on this size.
  ASSERT_EQ(buffer.GetSize(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()),
            "hello buffer");
  {
    QFile file(out);
    EXPECT_EQ(file.Write(buffer), 1u);
  }
  EXPECT_EQ(ReadFile(out), "hello buffer");
}

TEST_F(QFileTest, ReadWithoutMemoryLeavesTheBufferEmptyAndThrowsOutOfMemory) {
  const std::string path = Path("big.bin");
  WriteFile(path, std::string(4096, 'z'));
  // The buffer starts with a block of its own, taken before the limit is set, so the test also
  // shows that a failed Read does not leave the old 16 bytes behind.
  QMemBuf buffer(16);
  ASSERT_EQ(buffer.GetSize(), 16u);
  platform::SetHeapLimit(1024);
  QFile file(path);
  try {
    file.Read(buffer);
    FAIL() << "read into a buffer that could not be allocated";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 1);
    EXPECT_EQ(e.GetFirstInfo().GetDescription(), "Out of memory");
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "Read");
  }
  EXPECT_EQ(buffer.GetSize(), 0u) << "a buffer without a block keeps no size";
  EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST_F(QFileTest, MemBufAllocationFailureLeavesSizeZero) {
  QMemBuf buffer(100);
  platform::SetHeapLimit(200);
  // 300 bytes exceed the limit of 200 on their own. Allocate frees the 100-byte block before it
  // asks for the new one, so a failure loses the old content as well.
  EXPECT_FALSE(buffer.Allocate(300));
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(buffer.GetData(), nullptr);
  // Size 0 returns true before the heap is asked.
  EXPECT_TRUE(buffer.Allocate(0));
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_TRUE(buffer.Allocate(150));
  EXPECT_EQ(buffer.GetSize(), 150u);
  try {
    QMemBuf too_big(1000);
    FAIL() << "constructed a buffer without memory";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 1);
    EXPECT_EQ(e.GetFirstInfo().GetDescription(), "Out of memory");
  }
}

TEST_F(QFileTest, ReadStringWithoutMemoryThrowsOutOfMemory) {
  const std::string path = Path("text.txt");
  WriteFile(path, std::string(4096, 't'));
  platform::SetHeapLimit(1024);
  QFile file(path);
  // The earlier text must survive the exception.
  std::string text = "kept";
  EXPECT_THROW(file.ReadString(text, nullptr, true), QGenException);
  EXPECT_EQ(text, "kept");
}

TEST_F(QFileTest, FailuresOfAClosedFile) {
  QFile file;
  struct Case {
    const char* method;
    int code;
    int line;
  };
  auto expect = [](const QFileException& e, const Case& c) {
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), c.method);
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), c.code) << c.method;
    EXPECT_EQ(e.GetFirstInfo().GetLine(), c.line) << c.method;
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), ERROR_INVALID_HANDLE) << c.method;
  };
  try {
    file.GetSize();
    FAIL();
  } catch (const QFileException& e) {
    expect(e, {"GetSize", 3004, 121});
  }
  try {
    // The text must not be empty, since an empty one is answered with 2 instead of an exception;
    // the same holds for the buffer written below.
    file.WriteString("x");
    FAIL();
  } catch (const QFileException& e) {
    expect(e, {"WriteString", 3002, 289});
  }
  QMemBuf buffer(4);
  try {
    file.Write(buffer);
    FAIL();
  } catch (const QFileException& e) {
    expect(e, {"Write", 3002, 252});
  }
  file.Close();  // nothing held: nothing to do
}

TEST(QFileStaticTest, AddBackslash) {
  // An empty path stays empty rather than becoming the root "/". A path that already ends in
  // either kind of slash is left alone, and an added one is always "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"C:\\x\\", "C:\\x\\"}};
  for (const auto& [in, out] : cases) {
    std::string path = in;
    QFile::AddBackslash(path);
    EXPECT_EQ(path, out) << "from \"" << in << "\"";
  }
}

}  // namespace
