/*
 * Exercises the document object from parsing to saving, with each test working on fresh documents
 * inside a sandbox. Text enters through loadXML, as windows-1252 bytes, or through load, as a file
 * in its own encoding; it leaves through xml() or save, which choose their output encodings
 * differently. Failures are checked through parseError or the returned HRESULT, together with what
 * remains of the tree or the file on disk. Size and depth limits are taken by a document when it
 * is created and can be changed on it afterwards.
 */
#include "platform/xml/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/sandbox.h"

namespace platform::xml {
namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

std::shared_ptr<Document> NewDoc() {
  std::shared_ptr<Document> doc;
  EXPECT_EQ(Document::Create(&doc), S_OK);
  return doc;
}

// Nested(2) gives "<a><a></a></a>", so the argument is exactly the element depth, and the text is
// 7 bytes per level.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

class XmlDocument : public platform::testing::SandboxTest {};

TEST_F(XmlDocument, ParseAndSerialiseRoundTrips) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a b=\"\xE9\x80\">t\xE9xt</a>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a b=\"\xE9\x80\">t\xE9xt</a>\r\n"},
      {"<a b=\"x&#13;&#10;y&#9;z\"/>", "<a b=\"x&#13;&#10;y&#9;z\"/>\r\n"},
      {"<a><![CDATA[<b>&amp; ]]></a>", "<a><![CDATA[<b>&amp; ]]></a>\r\n"},
      {"<a>\r\n  <b/>\r\n  <c> \t</c>\n</a>", "<a><b/><c/></a>\r\n"},
      {"<a x='1'>&lt;&amp;&gt;</a>", "<a x=\"1\">&lt;&amp;&gt;</a>\r\n"},
      {"<a><!--note--><?pi data?> text </a>", "<a><!--note--><?pi data?> text </a>\r\n"},
      {"<a>line1\r\nline2</a>", "<a>line1\nline2</a>\r\n"},  // the parser normalises line ends
  };
  for (const Case& c : cases) {
    auto doc = NewDoc();
    ASSERT_TRUE(doc->loadXML(c.in)) << c.in << ": " << doc->parseError().reason;
    EXPECT_EQ(doc->xml(), c.out) << "for " << c.in;
    // Loading the output and writing it again must change nothing, so the line breaks added after
    // the declaration and the root do not pile up with every trip.
    auto again = NewDoc();
    ASSERT_TRUE(again->loadXML(doc->xml())) << again->parseError().reason;
    EXPECT_EQ(again->xml(), c.out) << "second trip of " << c.in;
  }
}

TEST_F(XmlDocument, LoadXmlReadsWindows1252WhateverTheDeclarationSays) {
  auto doc = NewDoc();
  // A lone E9 or 80 byte is not valid UTF-8, so this load can succeed only if the declared
  // encoding is overridden.
  ASSERT_TRUE(doc->loadXML("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a v=\"\x80\">\xE9</a>"));
  EXPECT_EQ(doc->documentElement().text(), "\xE9");
  EXPECT_EQ(doc->documentElement().getAttribute("v").value_or("?"), "\x80");
}

TEST_F(XmlDocument, LineEndsAndTabsInAttributesSurvive) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->loadXML("<a/>"));
  Node root = doc->documentElement();
  ASSERT_EQ(root.setAttribute("v", "one\r\ntwo\tthree\nfour"), S_OK);
  const std::string xml = doc->xml();
  // An XML parser turns literal line ends and tabs in an attribute into spaces. Only character
  // references bring them back unchanged.
  EXPECT_EQ(xml, "<a v=\"one&#13;&#10;two&#9;three&#10;four\"/>\r\n");
  auto again = NewDoc();
  ASSERT_TRUE(again->loadXML(xml));
  EXPECT_EQ(again->documentElement().getAttribute("v").value_or("?"), "one\r\ntwo\tthree\nfour");

  // In element text a CR is written as a reference too; LF and tab need none there.
  ASSERT_EQ(root.put_text("a\r\nb\tc"), S_OK);
  EXPECT_EQ(doc->xml(), "<a v=\"one&#13;&#10;two&#9;three&#10;four\">a&#13;\nb\tc</a>\r\n");
  // A literal CR LF in element text would be read as a single LF, so this reload would lose the CR
  // if it were not written as a reference.
  ASSERT_TRUE(again->loadXML(doc->xml()));
  EXPECT_EQ(again->documentElement().text(), "a\r\nb\tc");
}

TEST_F(XmlDocument, WhitespaceOnlyTextIsNotKept) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->loadXML("<a>\n  <b/>\n\t<c> x </c>  </a>"));
  Node root = doc->documentElement();
  // The blank runs before b, between b and c, and after c are dropped, which leaves two children.
  // The blanks in " x " stay because that text also holds a letter.
  EXPECT_EQ(root.childNodes().length(), 2);
  Node c = root.childNodes().item(1);
  EXPECT_EQ(c.nodeName(), "c");
  EXPECT_EQ(c.firstChild().nodeValue(), " x ");
}

TEST_F(XmlDocument, ParseErrorsGiveReasonAndLine) {
  struct Case {
    std::string text;
    long line;
    std::string src;
  } cases[] = {
      {"<a>\n<b>\n</a>", 3, "</a>"},
      {"<a", 1, "<a"},
      {"<a></a>\n<b/>", 2, "<b/>"},
      {"<a>&undefined;</a>", 1, "<a>&undefined;</a>"},
      {"<a b=\"1\" b=\"2\"/>", 1, "<a b=\"1\" b=\"2\"/>"},
  };
  for (const Case& c : cases) {
    auto doc = NewDoc();
    // Loading a valid tree first lets the checks below show that a failed parse discards the
    // earlier content too.
    ASSERT_TRUE(doc->loadXML("<old/>"));
    EXPECT_FALSE(doc->loadXML(c.text)) << c.text;
    const ParseError& e = doc->parseError();
    EXPECT_EQ(e.errorCode, XML_E_SYNTAX) << c.text;
    EXPECT_FALSE(e.reason.empty()) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text << ": " << e.reason;
    EXPECT_EQ(e.srcText, c.src) << c.text;
    // A failed parse leaves the document empty.
    EXPECT_TRUE(doc->documentElement().empty());
    EXPECT_EQ(doc->xml(), "");
  }
  auto doc = NewDoc();
  // Empty text is a syntax error, not a successful load of an empty document.
  EXPECT_FALSE(doc->loadXML(""));
  EXPECT_EQ(doc->parseError().errorCode, XML_E_SYNTAX);
}

TEST_F(XmlDocument, DocumentTypeDeclarationsAreRefused) {
  // Each level repeats the one below ten times, so expanding lol3 would give 100 copies of "lol".
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      "]>\n<lolz>&lol3;</lolz>";
  const std::string cases[] = {
      laughs,
      "<!DOCTYPE a><a/>",
      "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
  };
  // The declaration itself is the reason for refusal: "<!DOCTYPE a><a/>" defines no entity and
  // gets the same error code as the others.
  for (const std::string& text : cases) {
    auto doc = NewDoc();
    EXPECT_FALSE(doc->loadXML(text)) << text;
    EXPECT_EQ(doc->parseError().errorCode, XML_E_DTD_REFUSED) << text;
    EXPECT_NE(doc->parseError().reason.find("DOCTYPE"), std::string::npos);
    EXPECT_TRUE(doc->documentElement().empty());
  }
}

TEST_F(XmlDocument, DepthLimit) {
  auto doc = NewDoc();
  // The byte limit of 1024 is far above the 42 bytes of Nested(6), so only the depth limit of 5
  // can decide here.
  doc->setLimits({1024, 5});
  EXPECT_TRUE(doc->loadXML(Nested(5))) << doc->parseError().reason;
  EXPECT_FALSE(doc->loadXML(Nested(6)));
  EXPECT_EQ(doc->parseError().errorCode, XML_E_TOO_DEEP);

  auto standard = NewDoc();
  EXPECT_EQ(standard->limits().max_depth, 256);
  // The limit is inclusive: 256 levels load and 257 do not.
  EXPECT_TRUE(standard->loadXML(Nested(256))) << standard->parseError().reason;
  EXPECT_FALSE(standard->loadXML(Nested(257)));
  EXPECT_EQ(standard->parseError().errorCode, XML_E_TOO_DEEP);
}

TEST_F(XmlDocument, SizeLimitIsASetting) {
  EXPECT_EQ(DefaultLimits().max_bytes, 16u * 1024u * 1024u);
  const Limits saved = DefaultLimits();
  // The defaults are shared by the whole process and copied into a document at creation. They are
  // restored right after NewDoc, before an ASSERT can leave the test early and pass the small
  // limit on to other tests.
  SetDefaultLimits({64, 256});
  auto doc = NewDoc();
  SetDefaultLimits(saved);
  // The tags take 3 + 4 bytes, so 57 letters make exactly 64, which is still accepted. One more
  // letter makes 65 and is refused.
  const std::string fits = "<a>" + std::string(57, 'x') + "</a>";
  ASSERT_EQ(fits.size(), 64u);
  EXPECT_TRUE(doc->loadXML(fits));
  EXPECT_FALSE(doc->loadXML("<a>" + std::string(58, 'x') + "</a>"));
  EXPECT_EQ(doc->parseError().errorCode, XML_E_TOO_LARGE);
}

TEST_F(XmlDocument, SaveWritesTheDeclaredEncodingAndLoadReadsItBack) {
  const std::string path = sandbox_.Path("doc.xml");
  auto doc = NewDoc();
  ASSERT_TRUE(
      doc->loadXML("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a v=\"\x80\">\xE9</a>"));
  ASSERT_EQ(doc->save(path), S_OK);
  // The declared encoding decides the bytes on disk, so the euro sign and e acute are each written
  // as one byte.
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a v=\"\x80\">\xE9</a>\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);  // a new file is private

  auto back = NewDoc();
  ASSERT_TRUE(back->load(path)) << back->parseError().reason;
  EXPECT_EQ(back->url(), path);
  EXPECT_EQ(back->documentElement().text(), "\xE9");
  EXPECT_EQ(back->documentElement().getAttribute("v").value_or("?"), "\x80");
}

TEST_F(XmlDocument, WithoutDeclarationSaveWritesUtf8) {
  const std::string path = sandbox_.Path("plain.xml");
  auto doc = NewDoc();
  ASSERT_TRUE(doc->loadXML("<root>\xE9</root>"));
  ASSERT_EQ(doc->save(path), S_OK);
  // Without a declaration a reader assumes UTF-8, so the E9 byte given to loadXML has to become C3
  // A9 in the file.
  EXPECT_EQ(ReadFile(path), "<root>\xC3\xA9</root>\r\n");
  auto back = NewDoc();
  ASSERT_TRUE(back->load(path));
  EXPECT_EQ(back->documentElement().text(), "\xE9");
}

TEST_F(XmlDocument, LoadHonoursTheFilesEncoding) {
  const std::string path = sandbox_.Path("utf8.xml");
  WriteFile(path,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9\xE2\x82\xAC\xE2\x98\x83</a>");
  auto doc = NewDoc();
  ASSERT_TRUE(doc->load(path)) << doc->parseError().reason;
  // A character windows-1252 cannot hold reads as '?' but is kept in the serialised text.
  EXPECT_EQ(doc->documentElement().text(), "\xE9\x80?");
  // The returned text is windows-1252 even though the declaration in it still says UTF-8. The
  // snowman does not fit and becomes a reference, so loadXML, which ignores the declared encoding,
  // can read the text back without loss.
  EXPECT_EQ(doc->xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>\xE9\x80&#9731;</a>\r\n");
}

TEST_F(XmlDocument, LoadFailures) {
  auto doc = NewDoc();
  EXPECT_FALSE(doc->load(sandbox_.Path("missing.xml")));
  EXPECT_EQ(doc->parseError().errorCode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // A load that finds no file leaves the document without a url.
  EXPECT_EQ(doc->url(), "");

  const std::string big = sandbox_.Path("big.xml");
  // The file is 107 bytes long, above the limit of 64 set on the next line.
  WriteFile(big, "<a>" + std::string(100, 'x') + "</a>");
  doc->setLimits({64, 256});
  EXPECT_FALSE(doc->load(big));
  EXPECT_EQ(doc->parseError().errorCode, XML_E_TOO_LARGE);

  const std::string fifo = sandbox_.Path("pipe.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(doc->load(fifo));  // not a regular file: refused without waiting for a writer
  EXPECT_EQ(doc->parseError().errorCode, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(doc->load(sandbox_.root()));
  EXPECT_EQ(doc->parseError().errorCode, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));

  const std::string bad = sandbox_.Path("bad.xml");
  WriteFile(bad, "<a>\n</b>");
  doc->setLimits({1024, 256});
  EXPECT_FALSE(doc->load(bad));
  EXPECT_EQ(doc->parseError().line, 2);
  EXPECT_EQ(doc->parseError().url, bad);
}

TEST_F(XmlDocument, SaveFailuresLeaveTheOldFile) {
  auto doc = NewDoc();
  // A newly created document has no content, and save rejects it before looking at anything else.
  EXPECT_EQ(doc->save(sandbox_.Path("empty.xml")), E_INVALIDARG);  // nothing to save
  ASSERT_TRUE(doc->loadXML("<a/>"));
  EXPECT_EQ(doc->save(""), E_INVALIDARG);
  EXPECT_EQ(doc->save(sandbox_.Path("no/such/folder/a.xml")),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  const std::string path = sandbox_.Path("keep.xml");
  WriteFile(path, "old");
  // The load succeeds because loadXML ignores the declared encoding. Only save has to produce it,
  // and it must refuse before it touches the existing file.
  ASSERT_TRUE(doc->loadXML("<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a/>"));
  EXPECT_EQ(doc->save(path), E_NOTIMPL);
  EXPECT_EQ(ReadFile(path), "old");
}

TEST_F(XmlDocument, OnlySynchronousLoadingWithoutValidation) {
  auto doc = NewDoc();
  EXPECT_EQ(doc->put_async(false), S_OK);
  EXPECT_EQ(doc->put_async(true), E_NOTIMPL);
  EXPECT_EQ(doc->put_validateOnParse(false), S_OK);
  EXPECT_EQ(doc->put_validateOnParse(true), E_NOTIMPL);
}

TEST_F(XmlDocument, NodesOfAReplacedTreeStayUsable) {
  auto doc = NewDoc();
  ASSERT_TRUE(doc->loadXML("<first><child/></first>"));
  Node old_root = doc->documentElement();
  // The second load builds a separate tree, and the handle taken before it goes on referring to
  // the first one.
  ASSERT_TRUE(doc->loadXML("<second/>"));
  EXPECT_EQ(old_root.nodeName(), "first");
  EXPECT_EQ(old_root.firstChild().nodeName(), "child");
  EXPECT_EQ(doc->documentElement().nodeName(), "second");
  // A node of the old tree cannot go into the new one.
  EXPECT_EQ(doc->documentElement().appendChild(old_root.firstChild()), E_INVALIDARG);
  // A failed load replaces the tree as well, and the old handle must survive that too.
  EXPECT_FALSE(doc->loadXML("<broken"));
  EXPECT_EQ(old_root.nodeName(), "first");
}

TEST_F(XmlDocument, CreationFailureForTests) {
  std::shared_ptr<Document> doc = NewDoc();  // the call must clear what it does not fill
  FailNextDocumentCreationForTesting();
  EXPECT_EQ(Document::Create(&doc), E_OUTOFMEMORY);
  EXPECT_EQ(doc, nullptr);
  // The forced failure is used up by one call, so the next creation succeeds again.
  EXPECT_EQ(Document::Create(&doc), S_OK);
  EXPECT_NE(doc, nullptr);
}

}  // namespace
}  // namespace platform::xml
