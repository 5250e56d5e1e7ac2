// An XML document over libxml2, shaped like the DOM document object the system's code expects.
//
// A Document is always held by a std::shared_ptr (Create); every Node handle taken from it shares
// that ownership. Parsing is synchronous and safe for outside input: no DTD (a document with a
// DOCTYPE is refused), no entity expansion, no network, and size and depth limits. Whitespace-only
// text between elements is not kept. A document belongs to the thread that uses it.
//
// Encodings: every text crossing this API is windows-1252. loadXML takes windows-1252 text and
// ignores the encoding its declaration names (the text is already decoded, as with a wide string).
// load() honours the file's own declaration. xml() returns windows-1252 text; save() writes the
// encoding named by the document's declaration (windows-1252 or UTF-8), UTF-8 without one.
// Line ends and tabs inside attribute values are written as character references, so they
// survive a round trip.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/xml/node.h"

struct _xmlDoc;
struct _xmlNode;

namespace platform::xml {

// Limits for parsing outside input.
struct Limits {
  std::size_t max_bytes = 16u * 1024u * 1024u;  // of the text or file
  int max_depth = 256;                          // nesting of elements
};
// The limits new documents start with (process-wide setting).
Limits DefaultLimits();
void SetDefaultLimits(const Limits& limits);

// Error codes of a failed parse (our own values, FACILITY_ITF).
constexpr HRESULT XML_E_SYNTAX = MAKE_HRESULT(1, FACILITY_ITF, 0x0E01);
constexpr HRESULT XML_E_DTD_REFUSED = MAKE_HRESULT(1, FACILITY_ITF, 0x0E02);
constexpr HRESULT XML_E_TOO_LARGE = MAKE_HRESULT(1, FACILITY_ITF, 0x0E03);
constexpr HRESULT XML_E_TOO_DEEP = MAKE_HRESULT(1, FACILITY_ITF, 0x0E04);

// Why the last load or loadXML failed.
struct ParseError {
  HRESULT errorCode = S_OK;  // S_OK after a successful load
  std::string reason;        // a sentence saying what is wrong
  std::string srcText;       // the source line where the error was found, when known
  long line = 0;             // 1-based, 0 when unknown
  long linepos = 0;          // 1-based column, 0 when unknown
  std::string url;           // the file, for load()
};

class Document : public std::enable_shared_from_this<Document> {
 public:
  // E_OUTOFMEMORY when the document cannot be made.
  static HRESULT Create(std::shared_ptr<Document>* out);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Loading is always synchronous: async true gives E_NOTIMPL. There is no DTD to validate
  // against: validateOnParse true gives E_NOTIMPL.
  HRESULT put_async(bool async);
  HRESULT put_validateOnParse(bool validate);
  void setLimits(const Limits& limits) { limits_ = limits; }
  const Limits& limits() const { return limits_; }

  // Replace the document's content. On failure the document is left empty and parseError() says
  // why. Nodes taken before stay valid (they keep the old tree) but belong to no tree any more.
  bool load(std::string_view path);
  bool loadXML(std::string_view text);
  const ParseError& parseError() const { return error_; }

  // Writes the document to a file (replaced atomically). E_INVALIDARG for an empty path or an
  // empty document, E_NOTIMPL for a declared encoding other than windows-1252 or UTF-8,
  // a Win32 HRESULT when the file cannot be written.
  HRESULT save(std::string_view path) const;
  // The whole document as XML text, each top-level node followed by CR LF.
  std::string xml() const;
  // The file of the last successful load(); empty otherwise.
  const std::string& url() const { return url_; }

  // The document node itself (nodeType 9) and its root element (empty when there is none).
  Node node();
  Node documentElement();

  // New nodes belong to this document and to no parent until inserted. Invalid names give E_FAIL.
  // createProcessingInstruction("xml", "version=\"1.0\" encoding=\"windows-1252\"") makes the
  // declaration; insert it as the document's first child.
  HRESULT createElement(std::string_view name, Node* out);
  HRESULT createAttribute(std::string_view name, Node* out);
  HRESULT createTextNode(std::string_view data, Node* out);
  HRESULT createCDATASection(std::string_view data, Node* out);
  HRESULT createComment(std::string_view data, Node* out);
  HRESULT createProcessingInstruction(std::string_view target, std::string_view data, Node* out);
  // By numeric type: element, attribute, text, CDATA, processing instruction, comment. A namespace
  // is not supported (E_NOTIMPL); an unknown type gives E_INVALIDARG.
  HRESULT createNode(int type, std::string_view name, std::string_view namespaceURI, Node* out);

  // Library internals.
  _xmlDoc* raw() const { return doc_; }
  void AdoptLoose(_xmlNode* node);

 private:
  Document() = default;
  bool Parse(std::string content, bool from_file, const std::string& url);
  void Replace(_xmlDoc* fresh);
  void Fail(HRESULT code, std::string reason, long line = 0, long column = 0, std::string src = {});
  std::string Serialise(bool char_refs, std::string* encoding_out) const;

  struct Tree {
    _xmlDoc* doc = nullptr;
    std::vector<_xmlNode*> loose;  // made or removed nodes that may have no parent
  };
  static void FreeTree(Tree& tree);

  _xmlDoc* doc_ = nullptr;
  std::vector<_xmlNode*> loose_;
  std::vector<Tree> retired_;
  ParseError error_;
  std::string url_;
  Limits limits_;
};

// The sibling temporary file that save() writes and renames over the target: the target's path
// followed by ".tmp-" and six letters or digits. True when `name` is such a file of `target`
// (both bare file names), so a folder's owner can remove what a killed writer left.
bool IsSaveTemporaryName(std::string_view name, std::string_view target);
// The mkstemp template of that temporary file for a target path.
std::string SaveTemporaryTemplate(std::string_view target);
// Writes `bytes` to such a sibling temporary file of `path` (a file-system path, not converted),
// flushes it and renames it over the target, so a reader never meets half a file and a failed
// save leaves the old one as it was. A replaced file keeps its permissions. On failure nothing
// is left behind and errno tells why.
HRESULT SaveBytesReplacing(const std::string& path, std::string_view bytes);

// Makes the next Document::Create on this thread fail with E_OUTOFMEMORY (for tests of callers).
void FailNextDocumentCreationForTesting();

}  // namespace platform::xml
