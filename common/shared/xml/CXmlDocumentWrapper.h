// Owns one XML document and loads, parses, saves and serialises it with windows-1252 strings.
//
// A local object of one operation; belongs to the thread that created it. Parse failures are
// not exceptions: Load and LoadXML answer false and the parser's error is read through
// GetInterface. When the document could not be created every operation answers false or empty.
#pragma once

#include <string>

#include "common/shared/xml/CXmlNodeWrapper.h"
#include "platform/base/types.h"

class CXmlDocumentWrapper {
 public:
  CXmlDocumentWrapper();
  virtual ~CXmlDocumentWrapper();

  // Loads a file synchronously; true only when it parsed.
  BOOL Load(const std::string& path);
  // Parses a text; true only when it parsed.
  BOOL LoadXML(const std::string& xml);
  // Saves to the path, or with an empty path to the file the document was loaded from. False on
  // any failure; never throws.
  BOOL Save(const std::string& path = std::string());
  // The whole document as XML text.
  std::string GetXML();
  // The document (root) element; empty when there is none.
  IXMLDOMNodePtr AsNode();
  // Hands out the wrapped document (for reading the parser's error after a failed LoadXML).
  void GetInterface(IXMLDOMDocumentPtr& doc);

 private:
  IXMLDOMDocumentPtr m_xmldoc;
};
