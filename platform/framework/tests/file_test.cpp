/*
 * Exercises CFile and CStdioFile against real files in a sandbox directory. The tests either put
 * raw bytes on disk and read them through the classes, or write through the classes and compare
 * the raw bytes afterwards. Writing objects sit in inner blocks, so that they are closed before
 * ReadFile looks at the result. Line end translation, the logical position, open modes and the two
 * ways of reporting errors are covered.
 */
#include <gtest/gtest.h>

#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_file.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::SandboxTest;
using platform::testing::WriteFile;

class FileTest : public SandboxTest {};

TEST_F(FileTest, ReadStringTakesBothLineEnds) {
  const std::string path = sandbox_.Path("lines.txt");
  WriteFile(path, "one\r\ntwo\nthree\rstill three\n\nlast");
  CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
  std::vector<std::string> lines;
  CString line;
  while (file.ReadString(line)) lines.push_back(line.str());
  // A lone \r does not end a line, an empty line still counts as a successful read, and the last
  // line needs no line end.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three\rstill three", "", "last"}));
  EXPECT_FALSE(file.ReadString(line));
}

TEST_F(FileTest, ReadStringIntoABufferKeepsTheLineEnd) {
  const std::string path = sandbox_.Path("lines.txt");
  WriteFile(path, "abc\r\ndefghij\n");
  CStdioFile file(path.c_str(), CFile::modeRead);
  char buffer[5];
  std::vector<std::string> parts;
  while (file.ReadString(buffer, sizeof buffer) != nullptr) parts.emplace_back(buffer);
  // Five bytes hold four characters and the terminator: "abc\n" just fits, while "defghij\n" is
  // cut after "defg" and continues with the next call.
  EXPECT_EQ(parts, (std::vector<std::string>{"abc\n", "defg", "hij\n"}));
}

TEST_F(FileTest, TextModeWritesCrLfAndSeeksPastTheReadAhead) {
  const std::string path = sandbox_.Path("out.txt");
  {
    CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    file.WriteString("a\nb\n");
  }
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");
  CStdioFile file(path.c_str(), CFile::modeReadWrite | CFile::typeBinary);
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  // "a\r\n" is three bytes, so the position follows the lines handed out, and "X" lands on the
  // "b".
  EXPECT_EQ(file.GetPosition(), 3u);
  file.WriteString("X");
  file.Close();
  EXPECT_EQ(ReadFile(path), "a\r\nX\r\n");
}

TEST_F(FileTest, FailuresNameTheFile) {
  const std::string missing = sandbox_.Path("missing.dat");
  CFileException error;
  CFile file;
  // Open returns FALSE and fills the caller's exception object, whereas the constructor below
  // throws.
  EXPECT_FALSE(file.Open(missing.c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.ErrorMessage(), missing + " was not found.");

  platform::ScriptedInteractions boxes;
  try {
    CFile throwing(missing.c_str(), CFile::modeRead);
    ADD_FAILURE() << "no exception";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_strFileName, missing);
    e->ReportError();
    char cut[8];
    EXPECT_TRUE(e->GetErrorMessage(cut, sizeof cut));
    // Eight bytes leave room for seven characters and the terminator.
    EXPECT_EQ(std::string(cut), missing.substr(0, 7));
    // The exception is caught by pointer, so the handler has to free it.
    e->Delete();
  }
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, missing + " was not found.");
  EXPECT_EQ(boxes.Boxes()[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
}

TEST_F(FileTest, CreateReplacesAndNoTruncateKeeps) {
  const std::string path = sandbox_.Path("f.bin");
  WriteFile(path, "old content");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(file.GetLength(), 11u);
    file.SeekToEnd();
    file.Write("!", 1);
  }
  EXPECT_EQ(ReadFile(path), "old content!");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetFileName(), "f.bin");
  }
  EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
