/*
 * Loads XML through libxml2 into a tree, hands out Node handles to it and writes it back. Text
 * from the API and windows-1252 files are turned into UTF-8 before parsing, while parser hooks
 * refuse a DOCTYPE or too deep nesting and record the first error in a per-thread state. A load
 * swaps in a new tree, or an empty one on failure; the old tree is kept while handles may still
 * point into it. Nodes created here are registered with the document, which frees them. Saving
 * goes through a temporary file and a rename.
 */
#include "platform/xml/document.h"

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <mutex>
#include <unordered_set>

#include "platform/xml/cp1252.h"
#include "platform/xml/tree_util.h"

namespace platform::xml {

using detail::C;
using detail::ToApi;
using detail::ToLib;
using detail::X;

namespace {

// Guards g_limits, which any thread may replace. Create copies the value into the document, so a
// later SetDefaultLimits leaves existing documents as they were.
std::mutex g_limits_mutex;
Limits g_limits;
thread_local bool t_fail_next_create = false;

HRESULT FromErrno(int err) {
  return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(err));
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsCp1252Name(std::string_view encoding) {
  return EqualsNoCase(encoding, "windows-1252") || EqualsNoCase(encoding, "cp1252");
}

bool IsUtf8Name(std::string_view encoding) {
  return EqualsNoCase(encoding, "UTF-8") || EqualsNoCase(encoding, "UTF8");
}

// Finds an XML declaration at the start of 8-bit text (after a UTF-8 byte order mark) and returns
// its data: the text between "<?xml" and "?>", trimmed.
bool SniffDeclaration(std::string_view text, std::string* data) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The white space required after the target keeps "<?xml-stylesheet" from passing for a
  // declaration.
  if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !IsSpace(text[5])) return false;
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  std::string_view inner = text.substr(5, end - 5);
  while (!inner.empty() && IsSpace(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && IsSpace(inner.back())) inner.remove_suffix(1);
  *data = std::string(inner);
  return true;
}

// What the parser hooks learn while a document is parsed on this thread.
struct ParseState {
  int max_depth = 0;
  bool dtd_refused = false;
  bool too_deep = false;
  bool have_error = false;
  int code = 0;
  long line = 0;
  long column = 0;
  std::string message;  // UTF-8
};
// Set only while Parse is inside xmlCtxtReadMemory, and points at a local there; thread-local so
// that parses on different threads do not mix. The hooks check it for null.
thread_local ParseState* t_state = nullptr;

long CurrentLine(xmlParserCtxt* ctxt) {
  return ctxt->input ? ctxt->input->line : 0;
}

// Takes the place of the SAX2 default and does not call it, so no DTD node is built. libxml2 calls
// it before reading the bracketed declarations, so stopping here means no entity gets defined.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (t_state) {
    t_state->dtd_refused = true;
    t_state->line = CurrentLine(ctxt);
  }
  xmlStopParser(ctxt);
}

void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                      int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  // nodeNr counts the elements already open, so adding 1 gives the depth of this one. With
  // max_depth 2, the root (1) and a child (2) pass and a grandchild (3) stops the parse before its
  // node is built.
  if (t_state && ctxt->nodeNr + 1 > t_state->max_depth) {
    t_state->too_deep = true;
    t_state->line = CurrentLine(ctxt);
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                        nb_defaulted, attributes);
}

void OnError(void*, xmlError* error) {
  // Keeps the first real error, since later ones are often its consequences, and skips warnings.
  // For parser errors int2 is the column.
  if (!t_state || !error || error->level < XML_ERR_ERROR || t_state->have_error) return;
  t_state->have_error = true;
  t_state->code = error->code;
  t_state->line = error->line;
  t_state->column = error->int2;
  t_state->message = error->message ? error->message : "";
  while (!t_state->message.empty() && IsSpace(t_state->message.back())) t_state->message.pop_back();
}

// Drops whitespace-only text nodes; the tree is fresh from the parser, nobody holds its nodes.
void StripBlankText(xmlNode* parent) {
  xmlNode* child = parent->children;
  while (child) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE) {
      const char* s = child->content ? C(child->content) : "";
      bool blank = true;
      for (; *s; ++s) {
        if (!IsSpace(*s)) {
          blank = false;
          break;
        }
      }
      if (blank) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
    } else if (child->type == XML_ELEMENT_NODE) {
      StripBlankText(child);
    }
    child = next;
  }
}

// The source line `line` (1-based) of UTF-8 text, cut to a sensible length.
std::string SourceLine(std::string_view text, long line) {
  if (line <= 0) return {};
  size_t start = 0;
  for (long i = 1; i < line; ++i) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view src = text.substr(start, std::min<size_t>(end - start, 200));
  if (!src.empty() && src.back() == '\r') src.remove_suffix(1);
  return ToApi(std::string(src));
}

xmlDoc* NewEmptyDoc() {
  xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
  if (doc) doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
  return doc;
}

// Reads a whole regular file, refusing one above the limit before reading it.
HRESULT ReadFileLimited(const std::string& path, std::size_t limit, std::string* out,
                        bool* too_large) {
  *too_large = false;
  // Non-blocking open, so a named pipe in place of the file cannot stall the caller.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return FromErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {  // a folder, pipe or device is not a document
    close(fd);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    close(fd);
    *too_large = true;
    return XML_E_TOO_LARGE;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return FromErrno(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > limit) {  // the file grew while being read
      close(fd);
      *too_large = true;
      return XML_E_TOO_LARGE;
    }
  }
  close(fd);
  *out = std::move(data);
  return S_OK;
}

}  // namespace

Limits DefaultLimits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

void SetDefaultLimits(const Limits& limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

void FailNextDocumentCreationForTesting() {
  t_fail_next_create = true;
}

HRESULT Document::Create(std::shared_ptr<Document>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (t_fail_next_create) {
    t_fail_next_create = false;
    return E_OUTOFMEMORY;
  }
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  std::shared_ptr<Document> doc(new Document());
  doc->doc_ = NewEmptyDoc();
  if (!doc->doc_) return E_OUTOFMEMORY;
  doc->limits_ = DefaultLimits();
  *out = std::move(doc);
  return S_OK;
}

Document::~Document() {
  Tree current{doc_, std::move(loose_)};
  FreeTree(current);
  for (Tree& tree : retired_) FreeTree(tree);
}

void Document::FreeTree(Tree& tree) {
  // Only nodes without a parent are roots of their own subtree; gather them all before freeing
  // any, since freeing one subtree frees the registered nodes inside it.
  std::unordered_set<xmlNode*> seen;
  std::vector<xmlNode*> roots;
  for (xmlNode* node : tree.loose) {
    // A node may be registered twice, or have been linked into a tree since; the set drops the
    // repeats, and a node with a parent goes with that parent.
    if (seen.insert(node).second && node->parent == nullptr) roots.push_back(node);
  }
  for (xmlNode* node : roots) xmlFreeNode(node);
  // Comes last, because xmlFreeNode looks into node->doc while it frees.
  if (tree.doc) xmlFreeDoc(tree.doc);
  tree = {};
}

// Files the node under the tree whose xmlDoc it points to, current or retired, so that it is freed
// with that document and not after it. A later link into the tree needs no removal here, since
// FreeTree passes over nodes with a parent.
void Document::AdoptLoose(xmlNode* node) {
  if (!node) return;
  if (node->doc == doc_) {
    loose_.push_back(node);
    return;
  }
  for (Tree& tree : retired_) {
    if (tree.doc == node->doc) {
      tree.loose.push_back(node);
      return;
    }
  }
  loose_.push_back(node);
}

// Takes ownership of fresh as the current tree. Retired trees pile up while a Node handle keeps
// the document shared: three loads under one live handle keep three old trees, until a later
// Replace finds no other owner or the destructor runs.
void Document::Replace(xmlDoc* fresh) {
  retired_.push_back(Tree{doc_, std::move(loose_)});
  loose_.clear();
  doc_ = fresh;
  // With no other handle alive, no node of the old trees can be reached any more.
  if (weak_from_this().use_count() <= 1) {
    for (Tree& tree : retired_) FreeTree(tree);
    retired_.clear();
  }
}

// Puts an empty document in place of the previous tree, which stays only if the empty one cannot
// be allocated. url_ is cleared, while error_.url keeps what load stored there.
void Document::Fail(HRESULT code, std::string reason, long line, long column, std::string src) {
  error_.errorCode = code;
  error_.reason = std::move(reason);
  error_.line = line;
  error_.linepos = column;
  error_.srcText = std::move(src);
  url_.clear();
  xmlDoc* empty = NewEmptyDoc();
  if (empty) Replace(empty);
}

HRESULT Document::put_async(bool async) {
  return async ? E_NOTIMPL : S_OK;
}

HRESULT Document::put_validateOnParse(bool validate) {
  return validate ? E_NOTIMPL : S_OK;
}

bool Document::load(std::string_view path) {
  error_ = {};
  error_.url = std::string(path);
  if (path.empty()) {
    Fail(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "No file name was given.");
    return false;
  }
  const std::string file = ToLib(path);
  std::string content;
  bool too_large = false;
  const HRESULT hr = ReadFileLimited(file, limits_.max_bytes, &content, &too_large);
  if (FAILED(hr)) {
    Fail(hr, too_large ? "The document is larger than the limit of " +
                             std::to_string(limits_.max_bytes) + " bytes."
                       : "The file could not be read.");
    return false;
  }
  return Parse(std::move(content), true, std::string(path));
}

bool Document::loadXML(std::string_view text) {
  error_ = {};
  return Parse(std::string(text), false, {});
}

bool Document::Parse(std::string content, bool from_file, const std::string& url) {
  if (content.size() > limits_.max_bytes) {
    Fail(XML_E_TOO_LARGE, "The document is larger than the limit of " +
                              std::to_string(limits_.max_bytes) + " bytes.");
    return false;
  }
  // xmlCtxtReadMemory takes an int length, and a windows-1252 byte can become three UTF-8 bytes
  // (0x80 becomes E2 82 AC). At most 536870911 bytes times 3 is 1610612733, which still fits below
  // INT_MAX.
  if (content.size() > static_cast<size_t>(INT_MAX / 4)) {
    Fail(XML_E_TOO_LARGE, "The document is too large.");
    return false;
  }

  std::string declaration;
  const bool has_declaration = SniffDeclaration(content, &declaration);
  int options = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOWARNING;
  const char* forced_encoding = nullptr;
  // Text from the API is windows-1252 whatever its declaration says; a file declared in
  // windows-1252 is decoded here too, so both take the same road into the parser.
  if (!from_file || IsCp1252Name(detail::PseudoAttribute(declaration, "encoding"))) {
    // Decoded as windows-1252, the byte order mark would turn into three characters in front of
    // the declaration.
    if (content.substr(0, 3) == "\xEF\xBB\xBF" && from_file) content.erase(0, 3);
    content = ToLib(content);
    forced_encoding = "UTF-8";
    // The declaration in the text may still name windows-1252; without this option the parser
    // could decode a second time.
    options |= XML_PARSE_IGNORE_ENC;
  }

  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    Fail(E_OUTOFMEMORY, "Out of memory.");
    return false;
  }
  ctxt->sax->internalSubset = OnInternalSubset;
  ctxt->sax->startElementNs = OnStartElementNs;
  ctxt->sax->serror = OnError;
  ParseState state;
  state.max_depth = limits_.max_depth;
  t_state = &state;
  const std::string url_utf8 = ToLib(url);
  xmlDoc* doc =
      xmlCtxtReadMemory(ctxt, content.data(), static_cast<int>(content.size()),
                        url.empty() ? nullptr : url_utf8.c_str(), forced_encoding, options);
  const bool well_formed = ctxt->wellFormed != 0;
  t_state = nullptr;
  xmlFreeParserCtxt(ctxt);

  HRESULT code = S_OK;
  std::string reason;
  // The two refusals come before the syntax test because xmlStopParser also leaves the document
  // not well formed; in another order a DOCTYPE would be reported as a syntax error.
  if (state.dtd_refused || (doc && doc->intSubset)) {
    code = XML_E_DTD_REFUSED;
    reason = "A document type declaration (DOCTYPE) is not allowed.";
  } else if (state.too_deep) {
    code = XML_E_TOO_DEEP;
    reason =
        "Elements are nested deeper than the limit of " + std::to_string(limits_.max_depth) + ".";
  } else if (!doc || !well_formed) {
    code = XML_E_SYNTAX;
    reason = state.have_error ? ToApi(state.message) : "The document could not be parsed.";
  } else if (!xmlDocGetRootElement(doc)) {
    code = XML_E_SYNTAX;
    reason = "The document has no root element.";
  }
  if (FAILED(code)) {
    if (doc) xmlFreeDoc(doc);
    const long line = state.line;
    Fail(code, reason, line, code == XML_E_SYNTAX ? state.column : 0, SourceLine(content, line));
    return false;
  }

  StripBlankText(reinterpret_cast<xmlNode*>(doc));
  if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(BAD_CAST "UTF-8");  // the tree holds UTF-8; serialise it raw
  // libxml2 keeps no node for the declaration, so it is added back as a processing instruction
  // named "xml" ahead of the other children; Serialise reads the encoding from it.
  if (has_declaration) {
    xmlNode* pi = xmlNewDocPI(doc, BAD_CAST "xml", X(ToLib(declaration)));
    if (pi) detail::Link(reinterpret_cast<xmlNode*>(doc), pi, doc->children);
  }
  Replace(doc);
  url_ = from_file ? url : std::string();
  error_ = {};
  return true;
}

// Writes each top-level node followed by CRLF. *encoding_out is empty when there is no declaration
// or it names no encoding. The result is UTF-8 unless char_refs is set, and then windows-1252 with
// character references.
std::string Document::Serialise(bool char_refs, std::string* encoding_out) const {
  std::string utf8;
  std::string encoding;
  for (xmlNode* child = doc_->children; child; child = child->next) {
    if (detail::IsDeclaration(child) && child->content)
      encoding = detail::PseudoAttribute(C(child->content), "encoding");
    utf8 += detail::DumpUtf8(doc_, child);
    utf8 += "\r\n";
  }
  if (encoding_out) *encoding_out = encoding;
  return char_refs ? detail::Utf8ToCp1252(utf8, detail::Unmappable::kCharRef) : utf8;
}

std::string Document::xml() const {
  return Serialise(true, nullptr);
}

namespace {
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporaryLetters = 6;
}  // namespace

// "a.xml" gives "a.xml.tmp-XXXXXX". Staying in the target's folder keeps the later rename within
// one file system, where it is atomic.
std::string SaveTemporaryTemplate(std::string_view target) {
  return std::string(target) + std::string(kTemporaryInfix) + std::string(kTemporaryLetters, 'X');
}

// Matches the shape SaveTemporaryTemplate gives once mkostemp has filled in letters or digits: for
// "a.xml" exactly 5 + 5 + 6 = 16 characters, as in "a.xml.tmp-aB3xY9". An empty target matches
// nothing.
bool IsSaveTemporaryName(std::string_view name, std::string_view target) {
  if (target.empty() || name.size() != target.size() + kTemporaryInfix.size() + kTemporaryLetters ||
      name.substr(0, target.size()) != target ||
      name.substr(target.size(), kTemporaryInfix.size()) != kTemporaryInfix)
    return false;
  for (const char c : name.substr(target.size() + kTemporaryInfix.size())) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

// Readers of path see the old content or the new, not a half-written file: a failure up to and
// including the rename removes the temporary and leaves the target alone.
HRESULT SaveBytesReplacing(const std::string& path, std::string_view bytes) {
  std::string temp = SaveTemporaryTemplate(path);
  // Rewrites the X's inside temp, so from here on temp is the real file name, also for the lambda
  // below, which holds it by reference.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  struct stat st {};
  // mkostemp creates the file with mode 0600; an existing target's permission bits are carried
  // over so that a save does not narrow access. A new file stays at 0600.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  const auto failed = [&temp](int err) {
    unlink(temp.c_str());
    errno = err;
    return FromErrno(err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return failed(err);
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename does, or a crash could leave path naming an
  // empty or partial file.
  if (fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    return failed(err);
  }
  if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
  return S_OK;
}

// After a failed load there is no root, so this returns E_INVALIDARG rather than overwrite a file
// with nothing. The encoding is judged before the disk is touched: windows-1252 is re-encoded,
// UTF-8 or none is written as it is, others are refused.
HRESULT Document::save(std::string_view path) const {
  if (path.empty() || !xmlDocGetRootElement(doc_)) return E_INVALIDARG;
  std::string encoding;
  std::string bytes = Serialise(false, &encoding);
  if (IsCp1252Name(encoding)) {
    bytes = detail::Utf8ToCp1252(bytes, detail::Unmappable::kCharRef);
  } else if (!encoding.empty() && !IsUtf8Name(encoding)) {
    return E_NOTIMPL;
  }
  return SaveBytesReplacing(ToLib(path), bytes);
}

Node Document::node() {
  return Node(shared_from_this(), reinterpret_cast<xmlNode*>(doc_));
}

Node Document::documentElement() {
  return Node(shared_from_this(), xmlDocGetRootElement(doc_));
}

namespace {
bool ValidName(const std::string& utf8) {
  return !utf8.empty() && xmlValidateName(X(utf8), 0) == 0;
}
}  // namespace

// The create methods share one order: clear *out, validate a name if there is one, allocate,
// register with AdoptLoose, then wrap. Registering gives the unlinked node an owner, so it is
// freed even if the caller never inserts it.
HRESULT Document::createElement(std::string_view name, Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  const std::string n = ToLib(name);
  if (!ValidName(n)) return E_FAIL;
  xmlNode* node = xmlNewDocNode(doc_, nullptr, X(n), nullptr);
  if (!node) return E_OUTOFMEMORY;
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

HRESULT Document::createAttribute(std::string_view name, Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  const std::string n = ToLib(name);
  if (!ValidName(n)) return E_FAIL;
  xmlAttr* attr = xmlNewDocProp(doc_, X(n), nullptr);
  if (!attr) return E_OUTOFMEMORY;
  // xmlAttr begins with the same fields as xmlNode, which is what lets AdoptLoose and the handle
  // treat it as a node.
  auto* node = reinterpret_cast<xmlNode*>(attr);
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

HRESULT Document::createTextNode(std::string_view data, Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  xmlNode* node = xmlNewDocText(doc_, X(ToLib(data)));
  if (!node) return E_OUTOFMEMORY;
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

HRESULT Document::createCDATASection(std::string_view data, Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  const std::string d = ToLib(data);
  xmlNode* node = xmlNewCDataBlock(doc_, X(d), static_cast<int>(d.size()));
  if (!node) return E_OUTOFMEMORY;
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

HRESULT Document::createComment(std::string_view data, Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  xmlNode* node = xmlNewDocComment(doc_, X(ToLib(data)));
  if (!node) return E_OUTOFMEMORY;
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

HRESULT Document::createProcessingInstruction(std::string_view target, std::string_view data,
                                              Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  const std::string t = ToLib(target);
  if (!ValidName(t)) return E_FAIL;
  xmlNode* node = xmlNewDocPI(doc_, X(t), X(ToLib(data)));
  if (!node) return E_OUTOFMEMORY;
  AdoptLoose(node);
  *out = Node(shared_from_this(), node);
  return S_OK;
}

// Text, CDATA and comment nodes start empty and ignore name. A namespace is refused rather than
// dropped, and a type outside the listed ones gives E_INVALIDARG.
HRESULT Document::createNode(int type, std::string_view name, std::string_view namespaceURI,
                             Node* out) {
  if (!out) return E_POINTER;
  *out = Node();
  if (!namespaceURI.empty()) return E_NOTIMPL;
  switch (static_cast<NodeType>(type)) {
    case NodeType::kElement:
      return createElement(name, out);
    case NodeType::kAttribute:
      return createAttribute(name, out);
    case NodeType::kText:
      return createTextNode({}, out);
    case NodeType::kCData:
      return createCDATASection({}, out);
    case NodeType::kProcessingInstruction:
      return createProcessingInstruction(name, {}, out);
    case NodeType::kComment:
      return createComment({}, out);
    default:
      return E_INVALIDARG;
  }
}

}  // namespace platform::xml
