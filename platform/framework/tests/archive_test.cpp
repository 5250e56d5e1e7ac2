/*
 * Pins down the bytes that CStringArray and the number operators exchange with CArchive, using a
 * real file in the sandbox. Store writes an array and returns the file's bytes; Load turns bytes
 * back into an array and reports the cause of an archive error. The tests compare written bytes
 * with hand-made ones, read them back, and feed in damaged input to see which entries survive.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/afx_archive.h"
#include "platform/framework/afx_collections.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

class ArchiveTest : public SandboxTest {
 protected:
  std::string path_ = sandbox_.Path("history.dat");

  std::string Store(const CStringArray& array) {
    CFile file(path_.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store, 4096);
    // The cast is needed because one Serialize serves both directions and so is not const; this
    // archive stores.
    const_cast<CStringArray&>(array).Serialize(ar);
    // The archive closes before the file so that its buffered bytes are written before ReadFile
    // looks.
    ar.Close();
    file.Close();
    return ReadFile(path_);
  }

  // Loads `bytes`; answers the archive error's cause, or -1 when none was raised.
  int Load(const std::string& bytes, CStringArray* array) {
    WriteFile(path_, bytes);
    CFile file(path_.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load, 4096);
    try {
      array->Serialize(ar);
    } catch (CArchiveException* e) {
      const int cause = e->m_cause;
      EXPECT_EQ(e->m_strFileName, path_);
      // MFC exceptions are thrown by pointer, and the catcher frees them with Delete.
      e->Delete();
      return cause;
    }
    return -1;
  }
};

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST_F(ArchiveTest, CountsAndLengthPrefixes) {
  // A length below 0xFF takes one byte. From 255 on, 0xFF announces a WORD: 300 is 0x012C, written
  // 2C 01. A WORD of 0xFFFE would read as the wide-text mark, so that length moves on to 0xFFFF
  // and a DWORD. The count is a WORD, with 0xFFFF announcing a DWORD.
  struct Case {
    size_t entries;
    size_t length;
    std::string head;  // count, then the first entry's prefix
  } cases[] = {
      {0, 0, Bytes({0, 0})},
      {1, 254, Bytes({1, 0, 0xFE})},
      {1, 255, Bytes({1, 0, 0xFF, 0xFF, 0x00})},
      {300, 1, Bytes({0x2C, 0x01, 0x01})},
      {1, 300, Bytes({1, 0, 0xFF, 0x2C, 0x01})},
      {1, 0xFFFD, Bytes({1, 0, 0xFF, 0xFD, 0xFF})},
      {1, 0xFFFE, Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
      {0xFFFF, 0, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries of " << c.length);
    CStringArray array;
    // Neighbouring entries get different letters, so a mixed-up order would show.
    for (size_t i = 0; i < c.entries; ++i) array.Add(CString(std::string(c.length, 'a' + i % 26)));
    const std::string bytes = Store(array);
    EXPECT_EQ(bytes.substr(0, c.head.size()), c.head);
    CStringArray back;
    EXPECT_EQ(Load(bytes, &back), -1);
    ASSERT_EQ(back.GetSize(), array.GetSize());
    for (INT_PTR i = 0; i < back.GetSize(); ++i) ASSERT_EQ(back[i], array[i]);
  }
}

TEST_F(ArchiveTest, ThreeHundredCharacterEntryIsWrittenExactly) {
  CStringArray array;
  array.Add(CString(std::string(300, 'x')));
  EXPECT_EQ(Store(array), Bytes({1, 0, 0xFF, 0x2C, 0x01}) + std::string(300, 'x'));
}

// The length counts 16-bit units, not bytes: 3 covers the six bytes of the first text, which load
// as three characters.
TEST_F(ArchiveTest, WideEntriesAreReadInTheSystemCodePage) {
  // "Zoë" and a character 1252 lacks (U+4E2D), each as 0xFF 0xFFFE, a length prefix, the units.
  const std::string bytes =
      Bytes({2, 0, 0xFF, 0xFE, 0xFF, 3, 'Z', 0, 'o', 0, 0xEB, 0, 0xFF, 0xFE, 0xFF, 1, 0x2D, 0x4E});
  CStringArray array;
  EXPECT_EQ(Load(bytes, &array), -1);
  ASSERT_EQ(array.GetSize(), 2);
  EXPECT_EQ(array[0], "Zo\xEB");
  EXPECT_EQ(array[1], "?");
}

// The array is sized from the count before its entries are read: a count of 3 with only "ab"
// complete leaves "ab" and two empty strings. The wide case announces three units, six bytes, but
// only three bytes follow.
TEST_F(ArchiveTest, DamagedFilesRaiseAndKeepWhatWasRead) {
  struct Case {
    const char* name;
    std::string bytes;
    int cause;
    std::vector<std::string> kept;
  } cases[] = {
      {"empty file", "", CArchiveException::endOfFile, {}},
      {"ends inside the second entry",
       Bytes({3, 0, 2, 'a', 'b', 5, 'c'}),
       CArchiveException::endOfFile,
       {"ab", "", ""}},
      // 2^32-1 entries in a 10-byte file: refused before the array is sized.
      {"count beyond the file",
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'a', 1, 'b'}),
       CArchiveException::endOfFile,
       {}},
      {"length beyond the file",
       Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
       CArchiveException::endOfFile,
       {""}},
      {"wide length beyond the file",
       Bytes({1, 0, 0xFF, 0xFE, 0xFF, 3, 'a', 0, 'b'}),
       CArchiveException::endOfFile,
       {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStringArray array;
    EXPECT_EQ(Load(c.bytes, &array), c.cause);
    std::vector<std::string> got;
    for (const CString& s : array) got.push_back(s.str());
    EXPECT_EQ(got, c.kept);
  }
}

TEST_F(ArchiveTest, NumbersAreLittleEndian) {
  {
    CFile file(path_.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    ar << static_cast<WORD>(0x0102) << static_cast<DWORD>(0x03040506) << static_cast<LONG>(-1)
       << 1.5 << static_cast<BYTE>(7);
  }  // the archive flushes when it goes, before the file closes
  const std::string bytes = ReadFile(path_);
  // These ten bytes are the WORD, DWORD and LONG; the double and the BYTE are checked only by
  // reading them back.
  EXPECT_EQ(bytes.substr(0, 10), Bytes({2, 1, 6, 5, 4, 3, 0xFF, 0xFF, 0xFF, 0xFF}));
  CFile file(path_.c_str(), CFile::modeRead);
  CArchive ar(&file, CArchive::load);
  WORD w;
  DWORD d;
  LONG l;
  double x;
  BYTE b;
  ar >> w >> d >> l >> x >> b;
  EXPECT_EQ(w, 0x0102);
  EXPECT_EQ(d, 0x03040506u);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(b, 7);
  bool raised = false;
  try {
    // All 19 bytes (2 + 4 + 4 + 8 + 1) are used up, so one more read must raise instead of giving
    // a value.
    ar >> b;
  } catch (CArchiveException* e) {
    raised = e->m_cause == CArchiveException::endOfFile;
    e->Delete();
  }
  EXPECT_TRUE(raised);
}

}  // namespace
