/*
 * Wraps one XML document and turns its failures into false or empty results. The constructor tries
 * once to create the document, and the calls that work on it test that pointer first. Loading
 * fills the document that saving, serialising and root access then read.
 */
#include "common/shared/xml/CXmlDocumentWrapper.h"

CXmlDocumentWrapper::CXmlDocumentWrapper() {
  // A document that cannot be created leaves the wrapper empty; every operation then answers
  // false or an empty result.
  try {
    IXMLDOMDocumentPtr doc;
    if (SUCCEEDED(platform::xml::Document::Create(&doc))) m_xmldoc = std::move(doc);
  } catch (...) {
    m_xmldoc.reset();
  }
}

CXmlDocumentWrapper::~CXmlDocumentWrapper() = default;

BOOL CXmlDocumentWrapper::Load(const std::string& path) {
  if (!m_xmldoc) return FALSE;
  // Without this, load could return before the file was parsed.
  m_xmldoc->put_async(false);
  return m_xmldoc->load(path) ? TRUE : FALSE;
}

BOOL CXmlDocumentWrapper::LoadXML(const std::string& xml) {
  if (!m_xmldoc) return FALSE;
  m_xmldoc->put_validateOnParse(false);
  return m_xmldoc->loadXML(xml) ? TRUE : FALSE;
}

BOOL CXmlDocumentWrapper::Save(const std::string& path) {
  if (!m_xmldoc) return FALSE;
  try {
    const std::string target = path.empty() ? m_xmldoc->url() : path;
    if (target.empty()) return FALSE;  // nothing was loaded from a file
    return SUCCEEDED(m_xmldoc->save(target)) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

std::string CXmlDocumentWrapper::GetXML() {
  if (!m_xmldoc) return {};
  return m_xmldoc->xml();
}

IXMLDOMNodePtr CXmlDocumentWrapper::AsNode() {
  if (!m_xmldoc) return {};
  return m_xmldoc->documentElement();
}

void CXmlDocumentWrapper::GetInterface(IXMLDOMDocumentPtr& doc) {
  // Assigns only when the pointers differ; an empty wrapper hands out an empty pointer.
  if (doc != m_xmldoc) doc = m_xmldoc;
}
