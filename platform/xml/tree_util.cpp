/*
 * Converts text between the windows-1252 of the API and the UTF-8 held by libxml2, and edits and
 * writes libxml2 trees directly. Attribute lookup builds on the same qualified names that the tree
 * reports, and values are stored as plain text and escaped only on output. Writing a node changes
 * its namespace names for the duration of the dump and puts them back before returning, so the
 * tree must not be used by others meanwhile.
 */
#include "platform/xml/tree_util.h"

#include <libxml/xmlsave.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/cp1252.h"

namespace platform::xml::detail {

std::string ToLib(std::string_view text) {
  return Cp1252ToUtf8(text);
}

std::string ToApi(const xmlChar* utf8) {
  return utf8 ? Utf8ToCp1252(C(utf8), Unmappable::kQuestionMark) : std::string();
}

std::string ToApi(const std::string& utf8) {
  return Utf8ToCp1252(utf8, Unmappable::kQuestionMark);
}

std::string QualifiedName(const xmlNode* node) {
  std::string name;
  // A default namespace has no prefix, so such a node gets its bare name, while an element e with
  // prefix p gives "p:e".
  if (node->ns && node->ns->prefix) {
    name = C(node->ns->prefix);
    name += ':';
  }
  if (node->name) name += C(node->name);
  return name;
}

// The node must already be detached, since its old neighbours are not updated here, and `before`
// must be a child of parent. The parent's children and last pointers are adjusted when the node
// lands at either end.
void Link(xmlNode* parent, xmlNode* node, xmlNode* before) {
  node->parent = parent;
  if (before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
      before->prev->next = node;
    else
      parent->children = node;
    before->prev = node;
  } else {
    node->next = nullptr;
    node->prev = parent->last;
    if (parent->last)
      parent->last->next = node;
    else
      parent->children = node;
    parent->last = node;
  }
}

void SetAttrValue(xmlAttr* attr, const std::string& utf8) {
  if (attr->children) xmlFreeNodeList(attr->children);
  attr->children = nullptr;
  attr->last = nullptr;
  // An empty value is stored as no children at all, which AttrValue reads back as "".
  if (utf8.empty()) return;
  xmlNode* text = xmlNewDocText(attr->doc, X(utf8));
  if (!text) return;
  // libxml2's attribute and node structs begin with the same fields, which is what makes this cast
  // usable for a parent pointer.
  text->parent = reinterpret_cast<xmlNode*>(attr);
  attr->children = text;
  attr->last = text;
}

std::string AttrValue(const xmlAttr* attr) {
  std::string value;
  for (const xmlNode* c = attr->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) value += C(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      // xmlNodeGetContent returns a new string that the caller has to free, unlike the content
      // field read above.
      xmlChar* content = xmlNodeGetContent(const_cast<xmlNode*>(c));
      if (content) value += C(content);
      xmlFree(content);
    }
  }
  return value;
}

xmlAttr* FindAttr(const xmlNode* element, const std::string& utf8_name) {
  for (xmlAttr* a = element->properties; a; a = a->next) {
    // Prefixes take part in the match, so looking for "id" does not find "p:id".
    if (QualifiedName(reinterpret_cast<const xmlNode*>(a)) == utf8_name) return a;
  }
  return nullptr;
}

bool IsDeclaration(const xmlNode* node) {
  return node && node->type == XML_PI_NODE && node->name &&
         xmlStrcmp(node->name, BAD_CAST "xml") == 0;
}

namespace {

// libxml2 writes a namespace declaration's name between quotes as it holds it. It holds an "&"
// of the document as the character reference "&#38;", so that is written as read, but a "<"
// (read from "&lt;") as itself, which would be written as text no parser reads back. While a
// node is written, such names hold their escaped form.
class EscapedNamespaceNames {
 public:
  explicit EscapedNamespaceNames(xmlNode* node) { Walk(node); }
  ~EscapedNamespaceNames() {
    // Frees the escaped copies and puts the original pointers back, so the tree again owns exactly
    // the strings it had before.
    for (auto& [ns, href] : saved_) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = href;
    }
  }
  EscapedNamespaceNames(const EscapedNamespaceNames&) = delete;
  EscapedNamespaceNames& operator=(const EscapedNamespaceNames&) = delete;

 private:
  // The node and everything below it.
  void Walk(xmlNode* node) {
    // Only elements carry namespace declarations here; other node types are skipped along with
    // anything below them.
    if (node->type != XML_ELEMENT_NODE) return;
    for (xmlNs* ns = node->nsDef; ns; ns = ns->next) Escape(ns);
    for (xmlNode* child = node->children; child; child = child->next) Walk(child);
  }
  void Escape(xmlNs* ns) {
    if (!ns->href) return;
    const std::string_view href(C(ns->href));
    if (href.find('<') == std::string_view::npos) return;
    std::string escaped;
    for (const char c : href) {
      if (c == '<')
        escaped += "&lt;";
      else
        escaped += c;
    }
    // The original string is kept rather than freed, because the destructor needs it. A name "a<b"
    // is written as "a&lt;b" meanwhile.
    saved_.emplace_back(ns, ns->href);
    ns->href = xmlStrdup(BAD_CAST escaped.c_str());
  }

  std::vector<std::pair<xmlNs*, const xmlChar*>> saved_;
};

}  // namespace

std::string DumpUtf8(xmlDoc* doc, xmlNode* node) {
  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  if (!out) return {};
  {
    // The inner block ends right after the dump, so the names are restored before the text is
    // collected.
    EscapedNamespaceNames escaped(node);
    xmlNodeDumpOutput(out, doc, node, 0, 0, "UTF-8");
  }
  xmlOutputBufferFlush(out);
  // The text has to be copied out before the close below, which frees the buffer.
  std::string text(C(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  return text;
}

// For the name encoding in version="1.0" encoding="UTF-8", the match at offset 14 follows a space,
// so the quoted UTF-8 is returned. Either quote character is accepted, with blanks allowed around
// the equals sign.
std::string PseudoAttribute(std::string_view data, std::string_view name) {
  size_t pos = 0;
  while ((pos = data.find(name, pos)) != std::string_view::npos) {
    const bool starts = pos == 0 || data[pos - 1] == ' ' || data[pos - 1] == '\t' ||
                        data[pos - 1] == '\r' || data[pos - 1] == '\n';
    size_t i = pos + name.size();
    // The search resumes after this occurrence if it is rejected, for example when it is the tail
    // of a longer word. The name must not be empty, or the position would not advance.
    pos = i;
    if (!starts) continue;
    while (i < data.size() &&
           (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
      ++i;
    if (i >= data.size() || data[i] != '=') continue;
    ++i;
    while (i < data.size() &&
           (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
      ++i;
    if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) continue;
    const char quote = data[i++];
    const size_t end = data.find(quote, i);
    // A value without its closing quote gives the same empty result as a missing one.
    if (end == std::string_view::npos) return {};
    return std::string(data.substr(i, end - i));
  }
  return {};
}

}  // namespace platform::xml::detail
