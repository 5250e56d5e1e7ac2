/*
 * Wraps one DOM node handle with navigation, attribute access and node creation. Reads on an empty
 * handle give an empty result, so callers can chain lookups and test only the last one with
 * IsValid. Writes go through the owner document, which makes the attribute or node before it is
 * attached here. Failing HRESULTs pass through Check and leave as _com_error, except in FindNode,
 * which turns them into an empty node.
 */
#include "common/shared/xml/CXmlNodeWrapper.h"

#include <cstdio>

namespace {

// Every DOM call the wrappers make turns a failure into a COM error exception.
void Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CXmlNodeWrapper::CXmlNodeWrapper(IXMLDOMNodePtr node, BOOL autoRelease)
    : m_xmlnode(std::move(node)), m_bAutoRelease(autoRelease) {}

CXmlNodeWrapper::~CXmlNodeWrapper() = default;

BOOL CXmlNodeWrapper::IsValid() {
  return m_xmlnode.empty() ? FALSE : TRUE;
}

void CXmlNodeWrapper::SetNode(IXMLDOMNodePtr node) {
  m_xmlnode = std::move(node);
}

std::string CXmlNodeWrapper::GetName() {
  if (m_xmlnode.empty()) return {};
  return m_xmlnode.baseName();
}

IXMLDOMNodePtr CXmlNodeWrapper::FindNode(const std::string& name) {
  if (m_xmlnode.empty()) return {};
  // A malformed expression fails in the DOM and is caught here, so callers see it as "no match".
  try {
    IXMLDOMNodePtr found;
    Check(m_xmlnode.selectSingleNode(name, &found));
    return found;
  } catch (const _com_error&) {
    return {};
  }
}

IXMLDOMNodePtr CXmlNodeWrapper::GetNode(int index) {
  if (m_xmlnode.empty()) return {};
  return m_xmlnode.childNodes().item(index);
}

IXMLDOMNodePtr CXmlNodeWrapper::GetNextSibling() {
  if (m_xmlnode.empty()) return {};
  return m_xmlnode.nextSibling();
}

std::string CXmlNodeWrapper::GetValue(const std::string& name) {
  if (m_xmlnode.empty()) return {};
  const platform::xml::NamedNodeMap attributes = m_xmlnode.attributes();
  if (!attributes.valid()) return {};
  const IXMLDOMNodePtr attribute = attributes.getNamedItem(name);
  if (attribute.empty()) return {};
  return attribute.text();
}

void CXmlNodeWrapper::SetValue(const std::string& name, const std::string& value) {
  if (m_xmlnode.empty()) _com_issue_error(E_POINTER);
  const IXMLDOMDocumentPtr doc = m_xmlnode.ownerDocument();
  if (!doc) return;
  platform::xml::NamedNodeMap attributes = m_xmlnode.attributes();
  if (!attributes.valid()) return;
  IXMLDOMNodePtr attribute;
  Check(doc->createAttribute(name, &attribute));
  if (attribute.empty()) return;
  // The text is set before the attribute is attached, so a failure here leaves the node's
  // attributes as they were.
  Check(attribute.put_text(value));
  Check(attributes.setNamedItem(attribute));
}

void CXmlNodeWrapper::SetLongValue(const std::string& name, LONG value) {
  // The longest 32-bit value, -2147483648, takes 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  SetValue(name, text);
}

IXMLDOMNodePtr CXmlNodeWrapper::InsertNode(int index, const std::string& name, int nodeType) {
  if (m_xmlnode.empty()) _com_issue_error(E_POINTER);
  const IXMLDOMDocumentPtr doc = m_xmlnode.ownerDocument();
  if (!doc) return {};
  IXMLDOMNodePtr created;
  Check(doc->createNode(nodeType, name, "", &created));
  // An empty result selects the append: with one child, index 1 appends; with two, it inserts
  // before the second.
  const IXMLDOMNodePtr before = GetNode(index);
  IXMLDOMNodePtr inserted;
  if (!before.empty())
    Check(m_xmlnode.insertBefore(created, before, &inserted));
  else
    Check(m_xmlnode.appendChild(created, &inserted));
  return inserted;
}

void CXmlNodeWrapper::SetNodeValue(const std::string& text) {
  if (m_xmlnode.empty()) return;
  Check(m_xmlnode.put_nodeValue(text));
}

std::string CXmlNodeWrapper::GetCDataText() {
  if (m_xmlnode.empty()) return {};
  const IXMLDOMNodePtr first = m_xmlnode.firstChild();
  // No children raises, while a first child of another type gives an empty string.
  if (first.empty()) _com_issue_error(E_POINTER);
  if (first.nodeType() == platform::xml::NodeType::kCData) return first.nodeValue();
  return {};
}
