// A node of an XML document: a counted handle that keeps its document alive.
//
// Node, NodeList and NamedNodeMap are small values. Copying one copies the handle, not the node;
// every handle shares ownership of its Document, so a node never outlives the tree it points into.
// Nodes belong to the thread that uses their document; there is no locking.
// Texts go in and come out in windows-1252.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"

struct _xmlNode;

namespace platform::xml {

class Document;
class NodeList;
class NamedNodeMap;

// The DOM's numeric node types.
enum class NodeType : int {
  kNone = 0,  // an empty handle
  kElement = 1,
  kAttribute = 2,
  kText = 3,
  kCData = 4,
  kEntityReference = 5,
  kProcessingInstruction = 7,
  kComment = 8,
  kDocument = 9,
  kDocumentFragment = 11,
};

class Node {
 public:
  Node() = default;
  Node(std::shared_ptr<Document> doc, _xmlNode* node);

  bool empty() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

  // The document this node belongs to (empty for an empty handle).
  std::shared_ptr<Document> ownerDocument() const { return doc_; }

  NodeType nodeType() const;
  // The qualified name, or "#text", "#cdata-section", "#comment", "#document".
  std::string nodeName() const;
  // The name without a namespace prefix; empty for nodes without a name.
  std::string baseName() const;

  // Attribute value, text/CDATA/comment content, processing instruction data; empty otherwise.
  std::string nodeValue() const;
  // Sets the value of an attribute, text, CDATA section, comment or processing instruction;
  // E_FAIL for an element or the document, E_POINTER for an empty handle.
  HRESULT put_nodeValue(std::string_view value);

  // The text of the node and all its descendants (attribute: its value).
  std::string text() const;
  // Element: replaces all children by one text node. Other nodes: as put_nodeValue.
  HRESULT put_text(std::string_view value);

  // The node serialised as XML (windows-1252).
  std::string xml() const;

  // Navigation. Attributes have no parent and no siblings here; their value is read as text.
  Node parentNode() const;
  Node firstChild() const;
  Node lastChild() const;
  Node nextSibling() const;
  Node previousSibling() const;
  NodeList childNodes() const;
  bool hasChildNodes() const { return !firstChild().empty(); }

  // Tree changes. newChild must come from the same document. refChild empty = append.
  // E_INVALIDARG for a foreign node or a refChild that is not a child of this node; E_FAIL for an
  // insertion the DOM forbids (a node into its own subtree, a second document element, a child
  // under a text node, text directly under the document). A node that has a parent is moved.
  HRESULT insertBefore(const Node& newChild, const Node& refChild, Node* out = nullptr);
  HRESULT appendChild(const Node& newChild, Node* out = nullptr);
  // E_INVALIDARG when child is not a child of this node. The removed node stays usable.
  HRESULT removeChild(const Node& child, Node* out = nullptr);

  // Attributes of an element, by qualified name. getAttribute: nullopt when absent.
  std::optional<std::string> getAttribute(std::string_view name) const;
  // E_FAIL for a node that is not an element or an invalid name.
  HRESULT setAttribute(std::string_view name, std::string_view value);
  HRESULT removeAttribute(std::string_view name);
  // The attribute map of an element; an empty map (valid() false) for any other node.
  NamedNodeMap attributes() const;

  // Selection by a simple path relative to this node: names, "*", "." and ".." separated by "/";
  // a leading "/" starts at the document, "//" searches all descendants. S_OK with the first match
  // in document order, S_FALSE and an empty node when none matches, E_FAIL for a malformed path,
  // E_NOTIMPL for predicates, axes, attributes or unions.
  HRESULT selectSingleNode(std::string_view path, Node* out) const;
  HRESULT selectNodes(std::string_view path, NodeList* out) const;

  // The underlying libxml2 node, for this library's own use.
  _xmlNode* raw() const { return node_; }

 private:
  std::shared_ptr<Document> doc_;
  _xmlNode* node_ = nullptr;
};

// Children of a node (live: reflects later changes), or the result of a selection (a snapshot).
class NodeList {
 public:
  NodeList() = default;
  static NodeList Children(const Node& parent);
  static NodeList Snapshot(std::vector<Node> nodes);

  long length() const;
  // Empty for an index outside 0..length-1.
  Node item(long index) const;

 private:
  Node parent_;
  std::vector<Node> nodes_;
  bool live_ = false;
};

// The attributes of one element, in document order.
class NamedNodeMap {
 public:
  NamedNodeMap() = default;
  explicit NamedNodeMap(Node element) : element_(std::move(element)) {}

  bool valid() const { return !element_.empty(); }
  long length() const;
  Node item(long index) const;
  Node getNamedItem(std::string_view name) const;
  // Puts an attribute node (made by Document::createAttribute) on the element. An attribute of
  // the same name is replaced in its place and handed back in *replaced. E_FAIL for a node that
  // is not an attribute or already belongs to another element; E_INVALIDARG for a foreign node.
  HRESULT setNamedItem(const Node& attribute, Node* replaced = nullptr);
  // S_FALSE when there is no such attribute.
  HRESULT removeNamedItem(std::string_view name, Node* removed = nullptr);

 private:
  Node element_;
};

}  // namespace platform::xml
