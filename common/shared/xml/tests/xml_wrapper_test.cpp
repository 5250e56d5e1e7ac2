/*
 * Runs the document and node wrappers against the real DOM layer, with files kept in a sandbox
 * folder. Most tests load a short text, wrap the root from AsNode, act on it and compare either
 * the serialized document or the values read back. Failures are checked in both forms the wrappers
 * use: an empty or false answer, and a _com_error whose code ComErrorOf extracts. The expected
 * strings are exact to the byte, including the line end that the serializer puts after the root.
 */
#include <gtest/gtest.h>

#include "common/shared/xml/CXmlDocumentWrapper.h"
#include "common/shared/xml/CXmlNodeWrapper.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Runs f and gives the HRESULT of the _com_error it throws (0xdeadbeef when it throws none).
template <typename F>
HRESULT ComErrorOf(F&& f) {
  try {
    f();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return static_cast<HRESULT>(0xdeadbeef);
}

// Steps one wrapper through the siblings by replacing its node, starting at child 0, until
// GetNextSibling gives an empty node. A node without children gives an empty string. The result
// shows both which children exist and their order, which is what the insertion tests compare.
std::string ChildNames(CXmlNodeWrapper& node) {
  std::string names;
  CXmlNodeWrapper child(node.GetNode(0), TRUE);
  while (child.IsValid()) {
    if (!names.empty()) names += ",";
    names += child.GetName();
    child.SetNode(child.GetNextSibling());
  }
  return names;
}

class XmlWrapper : public platform::testing::SandboxTest {};

TEST_F(XmlWrapper, WritesAnEnvelopeTheWayTheCallersDo) {
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(
      doc.LoadXML("<?xml version=\"1.0\" encoding=\"windows-1252\"?><envelope></envelope>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  ASSERT_TRUE(root.IsValid());
  // The root has no child at index 1 yet, so this appends. The body below does too, since the
  // header is then the only child, at index 0. That is why the header comes first in the output.
  CXmlNodeWrapper header(root.InsertNode(1, "header", NODE_ELEMENT), TRUE);
  ASSERT_TRUE(header.IsValid());
  header.SetLongValue("itemcount", 2);
  header.SetValue("subject", "Caf\xE9 \x80 5\r\nnext\tline");
  CXmlNodeWrapper body(root.InsertNode(1, "body", NODE_ELEMENT), TRUE);
  // A CDATA section carries no name, so "ignored" must not show up in the serialized text.
  CXmlNodeWrapper cdata(body.InsertNode(0, "ignored", NODE_CDATA_SECTION), TRUE);
  cdata.SetNodeValue(" <b>&amp; ");
  const std::string xml = doc.GetXML();
  // Carriage return, line feed and tab in the attribute have to be written as character
  // references. An XML parser normalizes literal ones in attribute values to spaces, and the
  // subject would then not read back unchanged further down. The CDATA text keeps its markup and
  // its "&amp;" as they are.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            "<envelope><header itemcount=\"2\" subject=\"Caf\xE9 \x80 5&#13;&#10;next&#9;line\"/>"
            "<body><![CDATA[ <b>&amp; ]]></body></envelope>\r\n");

  // And reads it back.
  CXmlDocumentWrapper back;
  ASSERT_TRUE(back.LoadXML(xml));
  CXmlNodeWrapper root2(back.AsNode(), TRUE);
  CXmlNodeWrapper header2(root2.FindNode("header"), TRUE);
  ASSERT_TRUE(header2.IsValid());
  EXPECT_EQ(header2.GetValue("itemcount"), "2");
  EXPECT_EQ(header2.GetValue("subject"), "Caf\xE9 \x80 5\r\nnext\tline");
  CXmlNodeWrapper body2(root2.FindNode("body"), TRUE);
  EXPECT_EQ(body2.GetCDataText(), " <b>&amp; ");
  EXPECT_EQ(ChildNames(root2), "header,body");
}

TEST_F(XmlWrapper, InsertNodeAtIndexOne) {
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(doc.LoadXML("<r></r>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  // Under an empty root index 1 appends; then it places each new node second.
  root.InsertNode(1, "a", NODE_ELEMENT);
  EXPECT_EQ(ChildNames(root), "a");
  root.InsertNode(1, "b", NODE_ELEMENT);
  EXPECT_EQ(ChildNames(root), "a,b");
  // Index 1 is "b" at this point, so "c" goes before it: "a,b" becomes "a,c,b".
  root.InsertNode(1, "c", NODE_ELEMENT);
  EXPECT_EQ(ChildNames(root), "a,c,b");
  root.InsertNode(0, "d", NODE_ELEMENT);
  // No child has index 99, so "e" goes to the end, however far the index is past it.
  root.InsertNode(99, "e", NODE_ELEMENT);
  EXPECT_EQ(ChildNames(root), "d,a,c,b,e");
}

TEST_F(XmlWrapper, SaveWithoutPathWritesBackToTheLoadedFile) {
  const std::string path = sandbox_.Path("Template.xml");
  WriteFile(path, "<root><header count=\"0\"/></root>");
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(doc.Load(path));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  CXmlNodeWrapper header(root.FindNode("header"), TRUE);
  header.SetLongValue("count", 1);
  ASSERT_TRUE(doc.Save());
  EXPECT_EQ(ReadFile(path), "<root><header count=\"1\"/></root>\r\n");
  // An empty path acts like no path: the loaded file is written again.
  ASSERT_TRUE(doc.Save(""));

  CXmlDocumentWrapper parsed;
  ASSERT_TRUE(parsed.LoadXML("<root/>"));
  EXPECT_FALSE(parsed.Save());  // no file behind it
  // Saving does not create missing parent folders, so this one fails while the next, in the
  // existing sandbox folder, works.
  EXPECT_FALSE(parsed.Save(sandbox_.Path("missing/folder/x.xml")));
  EXPECT_TRUE(parsed.Save(sandbox_.Path("x.xml")));
  EXPECT_EQ(ReadFile(sandbox_.Path("x.xml")), "<root/>\r\n");
}

TEST_F(XmlWrapper, LoadFailuresAnswerFalse) {
  CXmlDocumentWrapper doc;
  EXPECT_FALSE(doc.Load(sandbox_.Path("missing.xml")));
  WriteFile(sandbox_.Path("bad.xml"), "<root>\n<open></root>");
  EXPECT_FALSE(doc.Load(sandbox_.Path("bad.xml")));
  EXPECT_FALSE(doc.LoadXML("<a><b></a>"));
  // A document type that declares an entity makes the load fail, although the text is well-formed.
  EXPECT_FALSE(doc.LoadXML("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"));
  // After failed loads the document has no root to hand out, and the wrapper around it is simply
  // empty.
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  EXPECT_FALSE(root.IsValid());
}

TEST_F(XmlWrapper, GetInterfaceHandsOutTheDocumentWithItsParseError) {
  CXmlDocumentWrapper doc;
  EXPECT_FALSE(doc.LoadXML("<envelope>\n<header>\n</envelope>"));
  IXMLDOMDocumentPtr dom;
  doc.GetInterface(dom);
  ASSERT_NE(dom, nullptr);
  EXPECT_FALSE(dom->parseError().reason.empty());
  EXPECT_EQ(dom->parseError().line, 3) << dom->parseError().reason;
  EXPECT_EQ(dom->parseError().srcText, "</envelope>");
  // Starting from a pointer that is already set must give the same document again.
  IXMLDOMDocumentPtr again = dom;
  doc.GetInterface(again);
  EXPECT_EQ(again, dom);
}

TEST_F(XmlWrapper, SetValueAndSetLongValue) {
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(doc.LoadXML("<r/>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  struct Case {
    LONG value;
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int
    // literal.
    const char* text;
  } cases[] = {{-5, "-5"}, {0, "0"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) {
    root.SetLongValue("n", c.value);
    EXPECT_EQ(root.GetValue("n"), c.text);
  }
  root.SetValue("a", "first");
  root.SetValue("b", "x");
  root.SetValue("a", "last");  // replaced in place: attributes keep the order of first creation
  EXPECT_EQ(doc.GetXML(), "<r n=\"-2147483648\" a=\"last\" b=\"x\"/>\r\n");
  root.SetValue("empty", "");
  // An attribute with empty text and an absent one read the same, so GetValue cannot tell them
  // apart.
  EXPECT_EQ(root.GetValue("empty"), "");
  EXPECT_EQ(root.GetValue("absent"), "");
  // A space is not allowed in an attribute name; the DOM refuses it and the failure reaches the
  // caller as an exception.
  EXPECT_EQ(ComErrorOf([&] { root.SetValue("bad name", "x"); }), E_FAIL);
}

TEST_F(XmlWrapper, GetCDataText) {
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(doc.LoadXML("<r><c><![CDATA[  keep &lt; as is  ]]></c><t>plain</t><e/></r>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  CXmlNodeWrapper c(root.FindNode("c"), TRUE);
  CXmlNodeWrapper t(root.FindNode("t"), TRUE);
  CXmlNodeWrapper e(root.FindNode("e"), TRUE);
  // Entities are not resolved inside a CDATA section, so "&lt;" and the outer spaces come back
  // unchanged.
  EXPECT_EQ(c.GetCDataText(), "  keep &lt; as is  ");
  EXPECT_EQ(t.GetCDataText(), "");
  EXPECT_EQ(ComErrorOf([&] { e.GetCDataText(); }), E_POINTER);
}

TEST_F(XmlWrapper, GetNodeAndFindNode) {
  CXmlDocumentWrapper doc;
  // The line breaks and indentation between the elements give no nodes of their own: the root has
  // three children, at indexes 0 to 2.
  ASSERT_TRUE(doc.LoadXML("<r>\n  <a/>\n  <b><a id=\"inner\"/></b>\n  <a id=\"second\"/>\n</r>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  EXPECT_EQ(root.GetName(), "r");
  CXmlNodeWrapper past(root.GetNode(3), TRUE);  // index equal to the number of children
  EXPECT_FALSE(past.IsValid());
  CXmlNodeWrapper negative(root.GetNode(-1), TRUE);
  EXPECT_FALSE(negative.IsValid());
  CXmlNodeWrapper last(root.GetNode(2), TRUE);
  EXPECT_EQ(last.GetValue("id"), "second");
  CXmlNodeWrapper after(last.GetNextSibling(), TRUE);
  EXPECT_FALSE(after.IsValid());

  CXmlNodeWrapper first_a(root.FindNode("a"), TRUE);
  // The first "a" has no id. An answer of "inner" or "second" would mean that the search went too
  // deep or took a later match.
  EXPECT_EQ(first_a.GetValue("id"), "");
  CXmlNodeWrapper inner(root.FindNode("b/a"), TRUE);
  EXPECT_EQ(inner.GetValue("id"), "inner");
  CXmlNodeWrapper none(root.FindNode("missing"), TRUE);
  EXPECT_FALSE(none.IsValid());
  CXmlNodeWrapper malformed(root.FindNode("a[@id="), TRUE);  // the DOM's error gives nothing
  EXPECT_FALSE(malformed.IsValid());
  CXmlNodeWrapper prefixed(doc.AsNode(), TRUE);
  // Loading again gives the document a new root, so the wrapper has to be pointed at it with
  // SetNode.
  ASSERT_TRUE(doc.LoadXML("<p:r xmlns:p=\"urn:x\"/>"));
  prefixed.SetNode(doc.AsNode());
  EXPECT_EQ(prefixed.GetName(), "r");
}

TEST_F(XmlWrapper, AnEmptyNodeWrapper) {
  CXmlNodeWrapper empty(IXMLDOMNodePtr(), TRUE);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetName(), "");
  EXPECT_FALSE(CXmlNodeWrapper(empty.FindNode("a"), TRUE).IsValid());
  EXPECT_FALSE(CXmlNodeWrapper(empty.GetNode(0), TRUE).IsValid());
  EXPECT_FALSE(CXmlNodeWrapper(empty.GetNextSibling(), TRUE).IsValid());
  EXPECT_EQ(empty.GetValue("a"), "");
  EXPECT_EQ(empty.GetCDataText(), "");
  empty.SetNodeValue("nothing happens");
  EXPECT_EQ(ComErrorOf([&] { empty.SetValue("a", "b"); }), E_POINTER);
  EXPECT_EQ(ComErrorOf([&] { empty.SetLongValue("a", 1); }), E_POINTER);
  EXPECT_EQ(ComErrorOf([&] { empty.InsertNode(0, "a", NODE_ELEMENT); }), E_POINTER);
}

TEST_F(XmlWrapper, DomFailuresBecomeComErrors) {
  CXmlDocumentWrapper doc;
  ASSERT_TRUE(doc.LoadXML("<r>text</r>"));
  CXmlNodeWrapper root(doc.AsNode(), TRUE);
  EXPECT_EQ(ComErrorOf([&] { root.InsertNode(0, "bad<name", NODE_ELEMENT); }), E_FAIL);
  // Type 9 is a document node, which cannot be created this way; the code differs from that of a
  // bad name.
  EXPECT_EQ(ComErrorOf([&] { root.InsertNode(0, "x", 9); }), E_INVALIDARG);
  EXPECT_EQ(ComErrorOf([&] { root.SetNodeValue("elements have no value"); }), E_FAIL);
  CXmlNodeWrapper text(root.GetNode(0), TRUE);
  // A text node cannot have children, so here it is the insertion that fails, after the element
  // was created.
  EXPECT_EQ(ComErrorOf([&] { text.InsertNode(0, "x", NODE_ELEMENT); }), E_FAIL);
  // A text node has no attribute map: the value is not set and nothing is raised.
  text.SetValue("a", "b");
  EXPECT_EQ(text.GetValue("a"), "");
  // None of the failed calls above may leave a trace in the document.
  EXPECT_EQ(doc.GetXML(), "<r>text</r>\r\n");
}

TEST_F(XmlWrapper, ADocumentThatCouldNotBeCreated) {
  // Has to come before the wrapper is constructed, so that the wrapper is the one left without a
  // document.
  platform::xml::FailNextDocumentCreationForTesting();
  CXmlDocumentWrapper doc;
  const std::string path = sandbox_.Path("a.xml");
  WriteFile(path, "<a/>");
  EXPECT_FALSE(doc.Load(path));
  EXPECT_FALSE(doc.LoadXML("<a/>"));
  EXPECT_FALSE(doc.Save(path));
  EXPECT_FALSE(doc.Save());
  EXPECT_EQ(doc.GetXML(), "");
  EXPECT_TRUE(doc.AsNode().empty());
  IXMLDOMDocumentPtr dom;
  doc.GetInterface(dom);
  EXPECT_EQ(dom, nullptr);
  // The failed saves must not have emptied or rewritten the existing file.
  EXPECT_EQ(ReadFile(path), "<a/>");
}

}  // namespace
