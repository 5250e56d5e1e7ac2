// One node of an XML document, as plain operations on windows-1252 strings.
//
// Used as a local variable while walking or building a document; it must not outlive the
// document wrapper whose nodes it walks (the node handle keeps the tree alive, but the callers
// treat the pair as one unit). Belongs to the thread that created it.
#pragma once

#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/xml/com_error.h"
#include "platform/xml/document.h"
#include "platform/xml/node.h"

// Counted references to the DOM objects.
using IXMLDOMDocumentPtr = std::shared_ptr<platform::xml::Document>;
using IXMLDOMNodePtr = platform::xml::Node;

// The DOM's numeric node types (the system creates elements and CDATA sections).
enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

class CXmlNodeWrapper {
 public:
  // Takes its own reference to the node (which may be empty). Every caller passes autoRelease
  // true: the reference is given back when the wrapper goes.
  explicit CXmlNodeWrapper(IXMLDOMNodePtr node, BOOL autoRelease = TRUE);
  virtual ~CXmlNodeWrapper();

  BOOL IsValid();
  // Replaces the wrapped node; used to step through siblings.
  void SetNode(IXMLDOMNodePtr node);

  // The node's name without a namespace prefix; empty for an empty wrapper.
  std::string GetName();
  // The first node the single-node selection gives for the name, relative to this node (a plain
  // name: the first child element of that name). Empty when none matches, on any error and for
  // an empty wrapper.
  IXMLDOMNodePtr FindNode(const std::string& name);
  // The child at a zero-based index; empty past the last child.
  IXMLDOMNodePtr GetNode(int index);
  IXMLDOMNodePtr GetNextSibling();

  // The attribute's text; empty when it is absent.
  std::string GetValue(const std::string& name);
  // Creates the attribute through the owner document and puts it on the node, replacing one of
  // the same name. Throws _com_error(E_POINTER) for an empty wrapper.
  void SetValue(const std::string& name, const std::string& value);
  // SetValue with the number in decimal ("%ld").
  void SetLongValue(const std::string& name, LONG value);

  // Creates a node of the DOM node type (1 element, 4 CDATA section) and inserts it before the
  // child at the index, or appends it when there is no child there. Throws _com_error for an
  // empty wrapper (E_POINTER) and for any DOM failure.
  IXMLDOMNodePtr InsertNode(int index, const std::string& name, int nodeType);

  // Sets the node value (a CDATA section's text); nothing for an empty wrapper.
  void SetNodeValue(const std::string& text);
  // The text of the first child when it is a CDATA section, unchanged; empty otherwise. Throws
  // _com_error(E_POINTER) when the node has no children.
  std::string GetCDataText();

 private:
  IXMLDOMNodePtr m_xmlnode;
  BOOL m_bAutoRelease;
};
