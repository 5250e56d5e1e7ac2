// Small libxml2 tree helpers shared by the document and node code of this library.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace platform::xml::detail {

inline const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
inline const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

// windows-1252 from the API to libxml2's UTF-8, and back ('?' for what 1252 cannot hold).
std::string ToLib(std::string_view text);
std::string ToApi(const xmlChar* utf8);
std::string ToApi(const std::string& utf8);

// prefix:name of an element or attribute (UTF-8).
std::string QualifiedName(const xmlNode* node);

// Puts node under parent before `before`, or last when before is null. Unlike libxml2's own
// insertion calls this never merges text nodes or frees anything.
void Link(xmlNode* parent, xmlNode* node, xmlNode* before);

// Replaces an attribute's value by one text node (no entity parsing of the value).
void SetAttrValue(xmlAttr* attr, const std::string& utf8);
std::string AttrValue(const xmlAttr* attr);
xmlAttr* FindAttr(const xmlNode* element, const std::string& utf8_name);

// True for the processing instruction "xml", the declaration.
bool IsDeclaration(const xmlNode* node);

// The node as XML text in UTF-8.
std::string DumpUtf8(xmlDoc* doc, xmlNode* node);

// The value of a pseudo-attribute (encoding="...") in a declaration's data; empty when absent.
std::string PseudoAttribute(std::string_view data, std::string_view name);

}  // namespace platform::xml::detail
