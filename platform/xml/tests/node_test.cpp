/*
 * Exercises nodes as handles into a document's tree: building, moving, removing, navigating,
 * selecting by path and editing attributes. Nodes are made by a document and stay outside its tree
 * until an insertion call places them, and removal takes them out without making them unusable.
 * Most tests parse a short text, change it through handles and compare the serialised result,
 * which shows both the new structure and that refused calls left nothing behind. Empty handles
 * stand for "no node" in results and arguments, and a handle is enough to keep its document alive.
 */
#include "platform/xml/node.h"

#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"

#include "platform/xml/document.h"

namespace platform::xml {
namespace {

std::shared_ptr<Document> Parse(const std::string& text) {
  std::shared_ptr<Document> doc;
  EXPECT_EQ(Document::Create(&doc), S_OK);
  EXPECT_TRUE(doc->loadXML(text)) << text << ": " << doc->parseError().reason;
  return doc;
}

// The names of a node's children, joined by ",".
std::string ChildNames(const Node& node) {
  std::string names;
  NodeList list = node.childNodes();
  for (long i = 0; i < list.length(); ++i) {
    if (i) names += ",";
    names += list.item(i).nodeName();
  }
  return names;
}

Node Element(Document& doc, const std::string& name) {
  Node node;
  EXPECT_EQ(doc.createElement(name, &node), S_OK) << name;
  return node;
}

class XmlNode : public platform::testing::SandboxTest {};

TEST_F(XmlNode, BuildADocumentFromNothing) {
  std::shared_ptr<Document> doc;
  ASSERT_EQ(Document::Create(&doc), S_OK);
  Node decl;
  ASSERT_EQ(
      doc->createProcessingInstruction("xml", "version=\"1.0\" encoding=\"windows-1252\"", &decl),
      S_OK);
  Node root = Element(*doc, "envelope");
  Node cdata, text;
  ASSERT_EQ(doc->createCDATASection("a < b \xE9", &cdata), S_OK);
  ASSERT_EQ(doc->createTextNode("x & y", &text), S_OK);
  // The root goes in first and the declaration is then put before it, because a declaration is
  // accepted only as the first child of the document.
  ASSERT_EQ(doc->node().appendChild(root), S_OK);
  ASSERT_EQ(doc->node().insertBefore(decl, root), S_OK);
  ASSERT_EQ(root.appendChild(cdata), S_OK);
  ASSERT_EQ(root.appendChild(text), S_OK);
  // CDATA content is written as it stands, with its "<" unescaped, while the "&" of the text node
  // becomes a reference.
  EXPECT_EQ(doc->xml(),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            "<envelope><![CDATA[a < b \xE9]]>x &amp; y</envelope>\r\n");
  // Handles compare by the node they refer to. The declaration in front does not count as the
  // document element.
  EXPECT_EQ(doc->documentElement(), root);
}

TEST_F(XmlNode, InsertBeforeTheChildAtAnIndex) {
  // index -> order after inserting x before the child at that index (append when none).
  const char* expected[] = {"x,a,b,c", "a,x,b,c", "a,b,x,c", "a,b,c,x", "a,b,c,x"};
  // Indexes 3 and 4 lie past the last child, so item gives an empty node, and an empty reference
  // makes insertBefore append. Index 1 refers to b and gives "a,x,b,c".
  for (long index = 0; index < 5; ++index) {
    auto doc = Parse("<r><a/><b/><c/></r>");
    Node root = doc->documentElement();
    Node x = Element(*doc, "x");
    Node out;
    ASSERT_EQ(root.insertBefore(x, root.childNodes().item(index), &out), S_OK) << index;
    EXPECT_EQ(out, x);
    EXPECT_EQ(ChildNames(root), expected[index]) << "index " << index;
  }
}

TEST_F(XmlNode, InsertionsTheDomForbids) {
  auto doc = Parse("<r><a><b/></a></r>");
  auto other = Parse("<o/>");
  Node root = doc->documentElement();
  Node a = root.firstChild();
  Node b = a.firstChild();
  Node text, decl, attr;
  ASSERT_EQ(doc->createTextNode("t", &text), S_OK);
  ASSERT_EQ(doc->createProcessingInstruction("xml", "version=\"1.0\"", &decl), S_OK);
  ASSERT_EQ(doc->createAttribute("n", &attr), S_OK);
  // The calls run while the table is being filled, row by row, on one shared tree. Each refusal
  // must therefore leave the tree as it was, or the later rows would start from a different state;
  // the serialised text at the end confirms it.
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT want;
  } cases[] = {
      {"second document element", doc->node().appendChild(Element(*doc, "r2")), E_FAIL},
      {"text under the document", doc->node().appendChild(text), E_FAIL},
      {"node into its own subtree", b.appendChild(a), E_FAIL},
      {"node into itself", a.appendChild(a), E_FAIL},
      {"node of another document", root.appendChild(other->documentElement()), E_INVALIDARG},
      {"reference that is not a child", root.insertBefore(Element(*doc, "y"), b), E_INVALIDARG},
      {"declaration not first", doc->node().appendChild(decl), E_FAIL},
      {"declaration under an element", root.appendChild(decl), E_FAIL},
      {"attribute as a child", root.appendChild(attr), E_FAIL},
      {"child under a text node", text.appendChild(Element(*doc, "z")), E_FAIL},
      {"empty child", root.appendChild(Node()), E_INVALIDARG},
      {"empty parent", Node().appendChild(a), E_POINTER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  Node out = root;  // sentinel
  // The output node has to be cleared on failure, so a caller cannot mistake its old value for the
  // inserted node.
  EXPECT_EQ(b.insertBefore(a, Node(), &out), E_FAIL);
  EXPECT_TRUE(out.empty()) << out.nodeName();
  EXPECT_EQ(doc->xml(), "<r><a><b/></a></r>\r\n");
}

TEST_F(XmlNode, AppendMovesANodeAndRemovedNodesStayUsable) {
  auto doc = Parse("<r><a><b>text</b></a><c/></r>");
  Node root = doc->documentElement();
  Node a = root.firstChild();
  Node b = a.firstChild();
  Node c = root.lastChild();
  // Appending a node that already has a parent takes it out of the old place first, so b leaves a
  // and keeps its text.
  ASSERT_EQ(c.appendChild(b), S_OK);
  EXPECT_EQ(doc->xml(), "<r><a/><c><b>text</b></c></r>\r\n");
  Node removed;
  ASSERT_EQ(root.removeChild(c, &removed), S_OK);
  EXPECT_EQ(removed, c);
  EXPECT_TRUE(c.parentNode().empty());
  // A single node is written without the line break that ends a whole document's text.
  EXPECT_EQ(c.xml(), "<c><b>text</b></c>");
  EXPECT_EQ(root.removeChild(c), E_INVALIDARG);  // no longer a child
  ASSERT_EQ(a.appendChild(c), S_OK);
  EXPECT_EQ(doc->xml(), "<r><a><c><b>text</b></c></a></r>\r\n");
  // A removed node that is never put back is freed with the document.
  ASSERT_EQ(root.removeChild(a), S_OK);
}

TEST_F(XmlNode, NavigationTypesAndNames) {
  auto doc =
      Parse("<?xml version=\"1.0\"?><p:r xmlns:p=\"urn:x\"><e>t</e><![CDATA[c]]><!--k--></p:r>");
  Node root = doc->documentElement();
  EXPECT_EQ(root.nodeName(), "p:r");
  EXPECT_EQ(root.baseName(), "r");
  EXPECT_EQ(root.nodeType(), NodeType::kElement);
  EXPECT_EQ(root.parentNode().nodeType(), NodeType::kDocument);
  EXPECT_EQ(root.parentNode().nodeName(), "#document");
  // The declaration counts as an ordinary first child of the document node, with its target as the
  // name and the rest as the value.
  Node first = doc->node().firstChild();
  EXPECT_EQ(first.nodeType(), NodeType::kProcessingInstruction);
  EXPECT_EQ(first.nodeName(), "xml");
  EXPECT_EQ(first.nodeValue(), "version=\"1.0\"");
  EXPECT_EQ(first.nextSibling(), root);
  struct Case {
    long index;
    NodeType type;
    const char* name;
    const char* value;
  } cases[] = {
      {0, NodeType::kElement, "e", ""},
      {1, NodeType::kCData, "#cdata-section", "c"},
      {2, NodeType::kComment, "#comment", "k"},
  };
  NodeList children = root.childNodes();
  ASSERT_EQ(children.length(), 3);
  for (const Case& c : cases) {
    Node n = children.item(c.index);
    EXPECT_EQ(n.nodeType(), c.type) << c.index;
    EXPECT_EQ(n.nodeName(), c.name) << c.index;
    EXPECT_EQ(n.nodeValue(), c.value) << c.index;
    EXPECT_EQ(n.parentNode(), root) << c.index;
  }
  EXPECT_EQ(children.item(0).firstChild().nodeName(), "#text");
  // An index past the end or below zero gives an empty node and not an error, which lets callers
  // pass the result straight on, as the insertion test does.
  EXPECT_TRUE(children.item(3).empty());
  EXPECT_TRUE(children.item(-1).empty());
  EXPECT_TRUE(children.item(2).nextSibling().empty());
  EXPECT_EQ(children.item(2).previousSibling(), children.item(1));
  Node element;
  ASSERT_EQ(doc->createElement("q:name", &element), S_OK);
  EXPECT_EQ(element.nodeName(), "q:name");
  EXPECT_EQ(element.baseName(), "name");
}

TEST_F(XmlNode, TextAndNodeValue) {
  auto doc = Parse("<r><a>one<b>two</b><![CDATA[three]]></a></r>");
  Node a = doc->documentElement().firstChild();
  Node b = a.childNodes().item(1);
  // Text is collected from all levels below the node in document order, CDATA included.
  EXPECT_EQ(a.text(), "onetwothree");
  // Setting the text replaces every child of the element, including b, by the new text.
  ASSERT_EQ(a.put_text("new \xE9"), S_OK);
  EXPECT_EQ(doc->xml(), "<r><a>new \xE9</a></r>\r\n");
  EXPECT_EQ(b.text(), "two");  // a child dropped by put_text can still be read
  // An element has no value of its own to set. The value belongs to the text node below it, as the
  // next call shows.
  EXPECT_EQ(a.put_nodeValue("x"), E_FAIL);
  ASSERT_EQ(a.firstChild().put_nodeValue("changed"), S_OK);
  EXPECT_EQ(a.text(), "changed");
  EXPECT_EQ(Node().put_nodeValue("x"), E_POINTER);
}

TEST_F(XmlNode, Attributes) {
  auto doc = Parse("<r a=\"1\" b=\"2\" c=\"3\"/>");
  Node root = doc->documentElement();
  NamedNodeMap map = root.attributes();
  ASSERT_TRUE(map.valid());
  EXPECT_EQ(map.length(), 3);
  Node attr;
  ASSERT_EQ(doc->createAttribute("b", &attr), S_OK);
  // The value is taken literally and escaped only when written, so markup characters in it cannot
  // end the attribute early.
  ASSERT_EQ(attr.put_text("new & <\"x\">"), S_OK);
  Node replaced;
  // An attribute with the same name is replaced in place: b stays between a and c, and the old one
  // is handed back, still readable.
  ASSERT_EQ(map.setNamedItem(attr, &replaced), S_OK);
  EXPECT_EQ(replaced.nodeValue(), "2");
  EXPECT_EQ(doc->xml(), "<r a=\"1\" b=\"new &amp; &lt;&quot;x&quot;&gt;\" c=\"3\"/>\r\n");
  EXPECT_EQ(map.item(1), attr);
  EXPECT_EQ(map.getNamedItem("b"), attr);
  EXPECT_TRUE(map.getNamedItem("z").empty());
  // An attribute is not a child of its element, so it reports neither parent nor sibling, even
  // though a and c stand on either side of it.
  EXPECT_TRUE(attr.parentNode().empty());
  EXPECT_TRUE(attr.nextSibling().empty());

  EXPECT_EQ(root.getAttribute("a").value_or("?"), "1");
  EXPECT_FALSE(root.getAttribute("z").has_value());
  EXPECT_EQ(root.setAttribute("d", ""), S_OK);
  // An attribute with an empty value is present, unlike z above, which has no value at all.
  EXPECT_EQ(root.getAttribute("d").value_or("?"), "");
  EXPECT_EQ(root.setAttribute("bad name", "x"), E_FAIL);
  EXPECT_EQ(map.removeNamedItem("a"), S_OK);
  // Removing a name that is not there is no error, but S_FALSE lets the caller tell it from a real
  // removal.
  EXPECT_EQ(map.removeNamedItem("a"), S_FALSE);
  EXPECT_EQ(doc->xml(), "<r b=\"new &amp; &lt;&quot;x&quot;&gt;\" c=\"3\" d=\"\"/>\r\n");

  // An attribute belongs to one element at a time.
  Node other = Element(*doc, "o");
  // The attribute still belongs to root, so another element cannot take it, while setting it again
  // on root succeeds.
  EXPECT_EQ(other.attributes().setNamedItem(attr), E_FAIL);
  EXPECT_EQ(map.setNamedItem(attr), S_OK);     // already there
  EXPECT_EQ(map.setNamedItem(other), E_FAIL);  // not an attribute
  Node text;
  ASSERT_EQ(doc->createTextNode("t", &text), S_OK);
  EXPECT_FALSE(text.attributes().valid());
  EXPECT_EQ(text.setAttribute("a", "b"), E_FAIL);
}

TEST_F(XmlNode, SelectByNamePath) {
  auto doc = Parse(
      "<r><a><b id=\"1\"/><b id=\"2\"/></a><c><b id=\"3\"><d/></b></c><p:e "
      "xmlns:p=\"urn:x\"/></r>");
  Node root = doc->documentElement();
  // A malformed path such as "a/" gives E_FAIL, and XPath syntax beyond name paths, such as "a[1]"
  // or "@id", gives E_NOTIMPL.
  struct Case {
    const char* path;
    HRESULT hr;
    long count;
    const char* first;  // nodeName, then id when it has one
  } cases[] = {
      {"a", S_OK, 1, "a"},         {"a/b", S_OK, 2, "b1"},    {"b", S_FALSE, 0, ""},
      {"//b", S_OK, 3, "b1"},      {"c/b", S_OK, 1, "b3"},    {"c//d", S_OK, 1, "d"},
      {"a//b", S_OK, 2, "b1"},     {"*", S_OK, 3, "a"},       {"/r/c", S_OK, 1, "c"},
      {"/", S_OK, 1, "#document"}, {".", S_OK, 1, "r"},       {"a/..", S_OK, 1, "r"},
      {"p:e", S_OK, 1, "p:e"},     {"", E_FAIL, 0, ""},       {"a/", E_FAIL, 0, ""},
      {"a///b", E_FAIL, 0, ""},    {"1a", E_FAIL, 0, ""},     {"a[1]", E_NOTIMPL, 0, ""},
      {"@id", E_NOTIMPL, 0, ""},   {"a|c", E_NOTIMPL, 0, ""}, {"child::a", E_NOTIMPL, 0, ""},
  };
  for (const Case& c : cases) {
    Node found;
    EXPECT_EQ(root.selectSingleNode(c.path, &found), c.hr) << c.path;
    NodeList list;
    const HRESULT hr = root.selectNodes(c.path, &list);
    // The two calls report an empty result differently: selectSingleNode returns S_FALSE, while
    // selectNodes returns S_OK with an empty list.
    EXPECT_EQ(hr, c.hr == S_FALSE ? S_OK : c.hr) << c.path;
    EXPECT_EQ(list.length(), c.count) << c.path;
    // With nothing found, the empty node has an empty name and no id, so the joined text is "" as
    // the table expects. For "a/b" it is "b" + "1".
    std::string first = found.nodeName() + found.getAttribute("id").value_or("");
    EXPECT_EQ(first, c.first) << c.path;
  }
  // Relative to an inner node.
  Node c = root.childNodes().item(1);
  Node b;
  EXPECT_EQ(c.selectSingleNode("b", &b), S_OK);
  EXPECT_EQ(b.getAttribute("id").value_or(""), "3");
  // A leading "//" searches from the top of the document even when called on c, so the first match
  // is id 1 inside a and not c's own b.
  EXPECT_EQ(c.selectSingleNode("//b", &b), S_OK);
  EXPECT_EQ(b.getAttribute("id").value_or(""), "1");
}

TEST_F(XmlNode, ANodeKeepsItsDocumentAlive) {
  Node node;
  {
    // The only document pointer goes out of scope at the end of this block, and from then on the
    // node alone holds the tree.
    auto doc = Parse("<r><kept attr=\"v\"/></r>");
    node = doc->documentElement().firstChild();
  }
  EXPECT_EQ(node.nodeName(), "kept");
  EXPECT_EQ(node.getAttribute("attr").value_or(""), "v");
  ASSERT_NE(node.ownerDocument(), nullptr);
  // The whole tree is kept, not just the part below the node.
  EXPECT_EQ(node.ownerDocument()->xml(), "<r><kept attr=\"v\"/></r>\r\n");
  Node loose;
  {
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Document::Create(&doc), S_OK);
    // A node that was never placed in the tree must hold on to its document in the same way.
    ASSERT_EQ(doc->createElement("never-inserted", &loose), S_OK);
  }
  EXPECT_EQ(loose.xml(), "<never-inserted/>");
}

TEST_F(XmlNode, CreateNodeByType) {
  std::shared_ptr<Document> doc;
  ASSERT_EQ(Document::Create(&doc), S_OK);
  // The type numbers are those of the DOM: 1 element, 2 attribute, 3 text, 4 CDATA, 7 processing
  // instruction, 8 comment. Text, CDATA and comments have fixed names, so the name passed for them
  // is ignored. Type 9, a document, cannot be created this way.
  struct Case {
    int type;
    const char* name;
    HRESULT hr;
    const char* node_name;
  } cases[] = {
      {1, "item", S_OK, "item"},     {2, "attr", S_OK, "attr"},
      {3, "ignored", S_OK, "#text"}, {4, "ignored", S_OK, "#cdata-section"},
      {7, "target", S_OK, "target"}, {8, "ignored", S_OK, "#comment"},
      {9, "doc", E_INVALIDARG, ""},  {1, "bad<name", E_FAIL, ""},
      {1, "", E_FAIL, ""},
  };
  Node sentinel;
  ASSERT_EQ(doc->createElement("sentinel", &sentinel), S_OK);
  for (const Case& c : cases) {
    Node node = sentinel;  // a failing call must not leave the old value behind
    EXPECT_EQ(doc->createNode(c.type, c.name, "", &node), c.hr) << c.type << " " << c.name;
    EXPECT_EQ(node.nodeName(), c.node_name) << c.type << " " << c.name;
  }
  Node node;
  // A namespace other than the empty one is refused even when the type and name are valid.
  EXPECT_EQ(doc->createNode(1, "a", "urn:x", &node), E_NOTIMPL);
}

}  // namespace
}  // namespace platform::xml
