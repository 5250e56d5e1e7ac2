/*
 * Reads and edits an XML tree through handles that pair a libxml2 node pointer with a shared
 * reference to its Document. Names and values are converted by ToLib on the way in and by ToApi on
 * the way out, while navigation and tree changes work directly on libxml2's links. A node that is
 * taken out and not put back is never freed here: it goes to Document::AdoptLoose, because other
 * handles may still point to it. Lists of children and attribute maps walk the links at each call,
 * whereas a selection turns its path into steps, narrows a set of nodes step by step and returns a
 * fixed list.
 */
#include "platform/xml/node.h"

#include <libxml/tree.h>

#include <unordered_set>

#include "platform/xml/cp1252.h"
#include "platform/xml/document.h"
#include "platform/xml/tree_util.h"

namespace platform::xml {

using detail::C;
using detail::ToApi;
using detail::ToLib;
using detail::X;

namespace {

// Gate for following node->children. libxml2 also fills that field for attributes (their value as
// text nodes) and entity references (the entity's declaration), and neither may show up as a DOM
// child.
bool HasChildren(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ||
         n->type == XML_DOCUMENT_FRAG_NODE;
}

std::string Content(const xmlNode* n) {
  return n->content ? C(n->content) : std::string();
}

}  // namespace

// Keeps doc_ only together with a node, so an empty handle has no document either. Callers rely on
// this: they pass a null next, parent or search result straight in and get a plain empty Node.
Node::Node(std::shared_ptr<Document> doc, _xmlNode* node) : node_(node) {
  if (node_) doc_ = std::move(doc);
}

NodeType Node::nodeType() const {
  if (!node_) return NodeType::kNone;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return NodeType::kElement;
    case XML_ATTRIBUTE_NODE:
      return NodeType::kAttribute;
    case XML_TEXT_NODE:
      return NodeType::kText;
    case XML_CDATA_SECTION_NODE:
      return NodeType::kCData;
    case XML_ENTITY_REF_NODE:
      return NodeType::kEntityReference;
    case XML_PI_NODE:
      return NodeType::kProcessingInstruction;
    case XML_COMMENT_NODE:
      return NodeType::kComment;
    case XML_DOCUMENT_NODE:
      return NodeType::kDocument;
    case XML_DOCUMENT_FRAG_NODE:
      return NodeType::kDocumentFragment;
    // Other libxml2 node kinds, such as DTD parts, look like an empty handle by type although
    // node_ is set; insertBefore refuses them for that reason.
    default:
      return NodeType::kNone;
  }
}

std::string Node::nodeName() const {
  switch (nodeType()) {
    case NodeType::kElement:
    case NodeType::kAttribute:
      return ToApi(detail::QualifiedName(node_));
    case NodeType::kProcessingInstruction:
    case NodeType::kEntityReference:
      return ToApi(node_->name);
    case NodeType::kText:
      return "#text";
    case NodeType::kCData:
      return "#cdata-section";
    case NodeType::kComment:
      return "#comment";
    case NodeType::kDocument:
      return "#document";
    case NodeType::kDocumentFragment:
      return "#document-fragment";
    default:
      return {};
  }
}

std::string Node::baseName() const {
  switch (nodeType()) {
    case NodeType::kElement:
    case NodeType::kAttribute:
    case NodeType::kProcessingInstruction:
    case NodeType::kEntityReference: {
      // A name made with a prefix but no namespace keeps its colon in the name itself.
      std::string name = node_->name ? C(node_->name) : "";
      // With "a:b" left whole in the name the colon is at 1 and "b" is returned; a name without a
      // colon is returned unchanged.
      const size_t colon = name.rfind(':');
      return ToApi(colon == std::string::npos ? name : name.substr(colon + 1));
    }
    default:
      return {};
  }
}

std::string Node::nodeValue() const {
  switch (nodeType()) {
    case NodeType::kAttribute:
      return ToApi(detail::AttrValue(reinterpret_cast<const xmlAttr*>(node_)));
    case NodeType::kText:
    case NodeType::kCData:
    case NodeType::kComment:
    case NodeType::kProcessingInstruction:
      return ToApi(Content(node_));
    default:
      return {};
  }
}

HRESULT Node::put_nodeValue(std::string_view value) {
  switch (nodeType()) {
    case NodeType::kNone:
      return E_POINTER;
    case NodeType::kAttribute:
      detail::SetAttrValue(reinterpret_cast<xmlAttr*>(node_), ToLib(value));
      return S_OK;
    case NodeType::kText:
    case NodeType::kCData:
    case NodeType::kComment:
    case NodeType::kProcessingInstruction:
      // For these four kinds libxml2 stores the string literally. Only elements, fragments and
      // attributes would have entity references in it parsed, so an ampersand needs no escaping
      // here.
      xmlNodeSetContent(node_, X(ToLib(value)));
      return S_OK;
    default:
      return E_FAIL;
  }
}

std::string Node::text() const {
  switch (nodeType()) {
    case NodeType::kNone:
      return {};
    case NodeType::kElement:
    case NodeType::kDocument:
    case NodeType::kDocumentFragment:
    case NodeType::kEntityReference: {
      // xmlNodeGetContent returns a fresh buffer that the caller owns, hence the xmlFree after the
      // conversion.
      xmlChar* content = xmlNodeGetContent(node_);
      std::string text = ToApi(content);
      xmlFree(content);
      return text;
    }
    default:
      return nodeValue();
  }
}

HRESULT Node::put_text(std::string_view value) {
  switch (nodeType()) {
    case NodeType::kNone:
      return E_POINTER;
    case NodeType::kElement: {
      // Children are detached one at a time from the front and handed to the document instead of
      // being freed, so handles to them remain usable. Unlinking moves node_->children on to the
      // next child, which ends the loop.
      while (xmlNode* child = node_->children) {
        xmlUnlinkNode(child);
        doc_->AdoptLoose(child);
      }
      // Empty text leaves the element with no children at all, not with an empty text node.
      if (value.empty()) return S_OK;
      xmlNode* text = xmlNewDocText(node_->doc, X(ToLib(value)));
      if (!text) return E_OUTOFMEMORY;
      detail::Link(node_, text, nullptr);
      return S_OK;
    }
    case NodeType::kDocument:
    case NodeType::kDocumentFragment:
    case NodeType::kEntityReference:
      return E_FAIL;
    default:
      return put_nodeValue(value);
  }
}

std::string Node::xml() const {
  if (!node_) return {};
  if (node_->type == XML_DOCUMENT_NODE) return doc_->xml();
  // The dump is UTF-8; characters that windows-1252 cannot hold become character references, so
  // they are not lost from the markup.
  return detail::Utf8ToCp1252(detail::DumpUtf8(node_->doc, node_), detail::Unmappable::kCharRef);
}

Node Node::parentNode() const {
  // libxml2 does record an attribute's owning element in parent; it is hidden here to follow the
  // DOM.
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE) return {};
  return Node(doc_, node_->parent);
}

Node Node::firstChild() const {
  if (!node_ || !HasChildren(node_)) return {};
  return Node(doc_, node_->children);
}

Node Node::lastChild() const {
  if (!node_ || !HasChildren(node_)) return {};
  return Node(doc_, node_->last);
}

Node Node::nextSibling() const {
  // A document is excluded along with attributes: it is the top of its tree and has no siblings.
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_DOCUMENT_NODE) return {};
  return Node(doc_, node_->next);
}

Node Node::previousSibling() const {
  if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_DOCUMENT_NODE) return {};
  return Node(doc_, node_->prev);
}

NodeList Node::childNodes() const {
  return NodeList::Children(*this);
}

// Does all its checks before touching the tree, so a refused insertion changes nothing. A child
// that already has a parent is moved, because it is unlinked from its old place first.
HRESULT Node::insertBefore(const Node& newChild, const Node& refChild, Node* out) {
  if (out) *out = Node();
  if (!node_) return E_POINTER;
  if (!newChild.node_) return E_INVALIDARG;
  if (!HasChildren(node_)) return E_FAIL;
  xmlNode* child = newChild.node_;
  xmlNode* ref = refChild.node_;
  // Sharing a Document is not enough: after a reload, older handles still point into the previous
  // tree, and comparing the doc pointers keeps the two trees from being mixed.
  if (newChild.doc_ != doc_ || child->doc != node_->doc) return E_INVALIDARG;
  // An attribute's parent is its element, so the parent test alone would accept an attribute as a
  // reference child.
  if (ref && (ref->parent != node_ || ref->type == XML_ATTRIBUTE_NODE)) return E_INVALIDARG;
  const NodeType type = newChild.nodeType();
  if (type == NodeType::kAttribute || type == NodeType::kDocument ||
      type == NodeType::kDocumentFragment || type == NodeType::kNone)
    return E_FAIL;
  for (xmlNode* up = node_; up; up = up->parent) {
    if (up == child) return E_FAIL;  // a node cannot go into its own subtree
  }
  // The declaration comes first in the document and nothing goes before it.
  if (detail::IsDeclaration(ref)) return E_FAIL;
  // A declaration may only go before the current first child. With an empty refChild that means
  // the document must have no children yet.
  if (detail::IsDeclaration(child)) {
    if (node_->type != XML_DOCUMENT_NODE || ref != node_->children) return E_FAIL;
    if (ref == nullptr && node_->children != nullptr) return E_FAIL;
  }
  if (node_->type == XML_DOCUMENT_NODE) {
    if (type == NodeType::kText || type == NodeType::kCData || type == NodeType::kEntityReference)
      return E_FAIL;
    if (type == NodeType::kElement) {
      xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node_));
      // The existing root itself passes, so it can be moved among the document's comments and
      // processing instructions.
      if (root && root != child) return E_FAIL;
    }
  }
  // A node inserted before itself is already in place. Unlinking it would take the reference point
  // out of the child list.
  if (ref != child) {
    xmlUnlinkNode(child);
    // Do not swap in xmlAddChild: it can merge a text node into its neighbour and free it, leaving
    // the caller's handle dangling.
    detail::Link(node_, child, ref);
  }
  if (out) *out = newChild;
  return S_OK;
}

HRESULT Node::appendChild(const Node& newChild, Node* out) {
  return insertBefore(newChild, Node(), out);
}

HRESULT Node::removeChild(const Node& child, Node* out) {
  if (out) *out = Node();
  if (!node_) return E_POINTER;
  if (!child.node_ || child.node_->parent != node_ || child.node_->type == XML_ATTRIBUTE_NODE)
    return E_INVALIDARG;
  xmlUnlinkNode(child.node_);
  // Once unlinked, the node is no longer reached when the tree is freed, so the document has to
  // take charge of it.
  doc_->AdoptLoose(child.node_);
  if (out) *out = child;
  return S_OK;
}

std::optional<std::string> Node::getAttribute(std::string_view name) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  const xmlAttr* attr = detail::FindAttr(node_, ToLib(name));
  if (!attr) return std::nullopt;
  return ToApi(detail::AttrValue(attr));
}

HRESULT Node::setAttribute(std::string_view name, std::string_view value) {
  if (!node_) return E_POINTER;
  if (node_->type != XML_ELEMENT_NODE) return E_FAIL;
  const std::string n = ToLib(name);
  // xmlValidateName returns 0 for a valid name; the second argument 0 means surrounding blanks are
  // not allowed.
  if (xmlValidateName(X(n), 0) != 0 || n.empty()) return E_FAIL;
  xmlAttr* attr = detail::FindAttr(node_, n);
  // xmlNewProp does not look for an existing attribute of that name, so the search has to come
  // first or the element would get a duplicate. It is created without a value so that new and
  // existing attributes both get theirs from SetAttrValue.
  if (!attr) attr = xmlNewProp(node_, X(n), nullptr);
  if (!attr) return E_OUTOFMEMORY;
  detail::SetAttrValue(attr, ToLib(value));
  return S_OK;
}

HRESULT Node::removeAttribute(std::string_view name) {
  // An absent attribute gives S_FALSE, which still counts as success. A node that is not an
  // element has an empty map and gives E_POINTER.
  return attributes().removeNamedItem(name);
}

NamedNodeMap Node::attributes() const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return NamedNodeMap();
  return NamedNodeMap(*this);
}

// ---- selection ----

namespace {

// One part of a path between slashes, applied to every node the previous step found.
struct Step {
  bool descendant = false;  // preceded by "//"
  std::string name;         // UTF-8 name, "*", "." or ".."
};

// Splits the path at slashes and records a double slash as a flag on the step after it. "a//b"
// becomes the steps "a" and "b", the second with descendant set; "/a" becomes the single step "a"
// with *absolute true. When it fails, *steps may hold the parts read so far.
HRESULT ParsePath(std::string_view path, bool* absolute, std::vector<Step>* steps) {
  *absolute = false;
  steps->clear();
  if (path.empty()) return E_FAIL;
  size_t i = 0;
  bool descendant = false;
  if (path.substr(0, 2) == "//") {
    *absolute = true;
    descendant = true;
    i = 2;
  } else if (path[0] == '/') {
    *absolute = true;
    i = 1;
    if (path.size() == 1) return S_OK;  // the document itself
  }
  for (;;) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view token = path.substr(i, end - i);
    // Catches a third slash in a row, as in "a///b", and a path that is only "//".
    if (token.empty()) return E_FAIL;
    // XPath syntax beyond simple steps is reported as unsupported, not as malformed. A single
    // colon passes, since it belongs to a prefixed name; a double one marks an axis.
    if (token.find_first_of("[]@|()=\"'$,<>!+") != std::string_view::npos ||
        token.find("::") != std::string_view::npos)
      return E_NOTIMPL;
    Step step;
    step.descendant = descendant;
    step.name = ToLib(token);
    // The wildcard and the dot steps are not valid XML names, so they must bypass the name check.
    if (step.name != "*" && step.name != "." && step.name != ".." &&
        xmlValidateName(X(step.name), 0) != 0)
      return E_FAIL;
    steps->push_back(std::move(step));
    if (end == path.size()) return S_OK;
    i = end + 1;
    descendant = false;
    if (i < path.size() && path[i] == '/') {
      descendant = true;
      ++i;
    }
    // A trailing slash leaves no step to read: for "a/" i is 2, the size of the path.
    if (i >= path.size()) return E_FAIL;
  }
}

// Collects in document order, each node before its children. Attributes are not reached, as they
// hang on a separate list.
void AddDescendants(xmlNode* node, bool self, std::vector<xmlNode*>* out) {
  if (self) out->push_back(node);
  if (!HasChildren(node)) return;
  for (xmlNode* c = node->children; c; c = c->next) AddDescendants(c, true, out);
}

bool Matches(const xmlNode* node, const std::string& name) {
  if (node->type != XML_ELEMENT_NODE) return false;
  // Compares the qualified name as text, so a prefix has to be written as it is in the document;
  // namespace URIs play no part.
  return name == "*" || detail::QualifiedName(node) == name;
}

}  // namespace

HRESULT Node::selectNodes(std::string_view path, NodeList* out) const {
  if (!out) return E_POINTER;
  *out = NodeList();
  if (!node_) return E_POINTER;
  bool absolute = false;
  std::vector<Step> steps;
  const HRESULT hr = ParsePath(path, &absolute, &steps);
  if (FAILED(hr)) return hr;
  // An absolute path starts at the document of the node's own tree, which after a reload may
  // differ from the Document's current one.
  std::vector<xmlNode*> context{absolute ? reinterpret_cast<xmlNode*>(node_->doc) : node_};
  for (const Step& step : steps) {
    std::vector<xmlNode*> next;
    // Several context nodes can lead to the same result. With one "a" nested in another, "//a//b"
    // reaches an inner "b" from both, and it must be listed once.
    std::unordered_set<xmlNode*> seen;
    auto add = [&](xmlNode* n) {
      if (n && seen.insert(n).second) next.push_back(n);
    };
    for (xmlNode* ctx : context) {
      std::vector<xmlNode*> candidates;
      if (step.name == "." || step.name == "..") {
        // After a double slash the dot steps also apply to the context node itself, unlike a name
        // step, which looks only below it.
        if (step.descendant)
          AddDescendants(ctx, true, &candidates);
        else
          candidates.push_back(ctx);
        for (xmlNode* c : candidates) {
          if (step.name == ".")
            add(c);
          else if (c->type != XML_ATTRIBUTE_NODE)
            add(c->parent);
        }
        continue;
      }
      if (step.descendant) {
        AddDescendants(ctx, false, &candidates);
      } else if (HasChildren(ctx)) {
        for (xmlNode* c = ctx->children; c; c = c->next) candidates.push_back(c);
      }
      for (xmlNode* c : candidates) {
        if (Matches(c, step.name)) add(c);
      }
    }
    // An empty set just passes through the remaining steps, so no match ends as S_OK with an empty
    // list.
    context = std::move(next);
  }
  std::vector<Node> nodes;
  nodes.reserve(context.size());
  for (xmlNode* n : context) nodes.emplace_back(doc_, n);
  *out = NodeList::Snapshot(std::move(nodes));
  return S_OK;
}

HRESULT Node::selectSingleNode(std::string_view path, Node* out) const {
  if (!out) return E_POINTER;
  *out = Node();
  NodeList list;
  const HRESULT hr = selectNodes(path, &list);
  if (FAILED(hr)) return hr;
  // S_FALSE passes a SUCCEEDED test, so callers must check for it or for an empty node. The whole
  // selection has been computed by now; there is no early stop at the first match.
  if (list.length() == 0) return S_FALSE;
  *out = list.item(0);
  return S_OK;
}

// ---- NodeList ----

NodeList NodeList::Children(const Node& parent) {
  NodeList list;
  list.live_ = true;
  // parent_ is set only for nodes that can have DOM children, which lets length and item follow
  // children without checking the type again. For other nodes the list stays empty.
  if (parent.raw() && HasChildren(parent.raw())) list.parent_ = parent;
  return list;
}

NodeList NodeList::Snapshot(std::vector<Node> nodes) {
  NodeList list;
  list.nodes_ = std::move(nodes);
  return list;
}

long NodeList::length() const {
  if (!live_) return static_cast<long>(nodes_.size());
  if (parent_.empty()) return 0;
  long count = 0;
  for (xmlNode* c = parent_.raw()->children; c; c = c->next) ++count;
  return count;
}

// A live list is walked from the first child on each call, so a loop over all indexes takes
// quadratic time; nextSibling avoids that. An index past the end runs c to null and gives an empty
// node.
Node NodeList::item(long index) const {
  if (index < 0) return {};
  if (!live_)
    return static_cast<size_t>(index) < nodes_.size() ? nodes_[static_cast<size_t>(index)] : Node();
  if (parent_.empty()) return {};
  xmlNode* c = parent_.raw()->children;
  for (long i = 0; c && i < index; ++i) c = c->next;
  return Node(parent_.ownerDocument(), c);
}

// ---- NamedNodeMap ----

long NamedNodeMap::length() const {
  if (element_.empty()) return 0;
  long count = 0;
  // The properties field exists only in element nodes, so a map must be built on an element, as
  // Node::attributes does.
  for (xmlAttr* a = element_.raw()->properties; a; a = a->next) ++count;
  return count;
}

Node NamedNodeMap::item(long index) const {
  if (element_.empty() || index < 0) return {};
  xmlAttr* a = element_.raw()->properties;
  for (long i = 0; a && i < index; ++i) a = a->next;
  return Node(element_.ownerDocument(), reinterpret_cast<xmlNode*>(a));
}

Node NamedNodeMap::getNamedItem(std::string_view name) const {
  if (element_.empty()) return {};
  return Node(element_.ownerDocument(),
              reinterpret_cast<xmlNode*>(detail::FindAttr(element_.raw(), ToLib(name))));
}

HRESULT NamedNodeMap::setNamedItem(const Node& attribute, Node* replaced) {
  if (replaced) *replaced = Node();
  if (element_.empty()) return E_POINTER;
  if (attribute.empty()) return E_INVALIDARG;
  xmlNode* elem = element_.raw();
  auto* attr = reinterpret_cast<xmlAttr*>(attribute.raw());
  // Reading doc before the type is known works because libxml2 gives xmlAttr and xmlNode the same
  // leading fields, doc included.
  if (attribute.ownerDocument() != element_.ownerDocument() || attr->doc != elem->doc)
    return E_INVALIDARG;
  if (attr->type != XML_ATTRIBUTE_NODE) return E_FAIL;
  // Setting an attribute that is already on this element changes nothing, and *replaced stays
  // empty.
  if (attr->parent == elem) return S_OK;
  if (attr->parent != nullptr) return E_FAIL;  // in use by another element
  xmlAttr* old = detail::FindAttr(elem, detail::QualifiedName(attribute.raw()));
  attr->parent = elem;
  if (old) {
    // The new attribute takes the old one's place, so attributes keep their first order.
    xmlAttr* prev = old->prev;
    // Both neighbours must be read before the unlink, which clears these links in the old
    // attribute.
    xmlAttr* next = old->next;
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(old));
    element_.ownerDocument()->AdoptLoose(reinterpret_cast<xmlNode*>(old));
    attr->prev = prev;
    attr->next = next;
    if (prev)
      prev->next = attr;
    else
      elem->properties = attr;
    if (next) next->prev = attr;
    if (replaced) *replaced = Node(element_.ownerDocument(), reinterpret_cast<xmlNode*>(old));
  } else {
    attr->next = nullptr;
    attr->prev = nullptr;
    if (!elem->properties) {
      elem->properties = attr;
    } else {
      // libxml2 keeps no pointer to the last attribute, so appending has to walk the list.
      xmlAttr* last = elem->properties;
      while (last->next) last = last->next;
      last->next = attr;
      attr->prev = last;
    }
  }
  return S_OK;
}

HRESULT NamedNodeMap::removeNamedItem(std::string_view name, Node* removed) {
  if (removed) *removed = Node();
  if (element_.empty()) return E_POINTER;
  xmlAttr* attr = detail::FindAttr(element_.raw(), ToLib(name));
  if (!attr) return S_FALSE;
  auto* node = reinterpret_cast<xmlNode*>(attr);
  xmlUnlinkNode(node);
  // The detached attribute keeps its value and can be put on an element again with setNamedItem.
  element_.ownerDocument()->AdoptLoose(node);
  if (removed) *removed = Node(element_.ownerDocument(), node);
  return S_OK;
}

}  // namespace platform::xml
