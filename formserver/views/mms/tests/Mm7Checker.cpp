/*
 * Checks a finished MM7 request by parsing it with GMime and libxml2 and comparing it with the
 * page list it was made from. CheckMm7Request works from the outside in: outer multipart, SOAP
 * envelope, attachment multipart, each attachment, then the SMIL's references and page count. The
 * first mismatch ends the check with a message that names it. ExpectedBodies derives the
 * attachments from the list in the order the request must carry them, so bodies are compared by
 * position and not by id.
 */
#include "formserver/views/mms/tests/Mm7Checker.h"

#include <gmime/gmime.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "formserver/views/mms/MmsSlideList.h"
#include "platform/framework/atl_base64.h"

namespace {

// Gives back the one reference a GPtr holds. Only objects the caller owns, such as new streams,
// the parser and the top object, belong in a GPtr; contents and child parts fetched from them are
// borrowed and would be released twice.
template <typename T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref<T>>;

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Copies a whole stream whatever its current position: writing starts where the source stands, so
// it is rewound first. The byte array belongs to the memory stream, hence the copy into a string
// before that stream goes.
std::string StreamBytes(GMimeStream* source) {
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_stream_reset(source);
  g_mime_stream_write_to_stream(source, mem.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Yields the body with its transfer encoding undone, since writing a data wrapper out decodes it.
// A part without content gives an empty string.
std::string Decoded(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, mem.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Reads the stream beneath the wrapper, so the body comes out as it was sent, transfer encoding
// included.
std::string Raw(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  return content ? StreamBytes(g_mime_data_wrapper_get_stream(content)) : std::string();
}

// Decoded data is never longer than its base64 (8 characters give at most 6 bytes), so a buffer of
// the text's size is enough. The length goes in as the room available and comes back as the bytes
// written. A failure returns a marker text, which then shows up as a differing body.
std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int length = static_cast<int>(out.size());
  if (!Base64Decode(text.data(), static_cast<int>(text.size()), reinterpret_cast<BYTE*>(out.data()),
                    &length))
    return "<undecodable>";
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Returns null when the text is not well formed, which callers must test. The options keep the
// parser off the network, silence its own messages and lift its size limits for long documents.
std::unique_ptr<xmlDoc, XmlDocFree> ParseXml(const std::string& text) {
  return std::unique_ptr<xmlDoc, XmlDocFree>(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
}

// Visits elements in document order, a parent before its children. Siblings are handled by the
// loop and only depth by recursion; a null node ends either.
void Walk(xmlNode* node, const std::function<void(xmlNode*)>& visit) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) visit(node);
    Walk(node->children, visit);
  }
}

// xmlGetProp hands out an allocated copy that must be freed here. A missing attribute and an empty
// one both give an empty string.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

// The bodies the request must carry, in attachment order.
std::vector<std::string> ExpectedBodies(const MmsSlideList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) {
    const MmsSlide& slide = list.GetSlide(i);
    auto data = [](const MmsDataItem* item) {
      return std::string(item->GetData().begin(), item->GetData().end());
    };
    // The order within a page is sound, picture, clip, text, and must match the order of the
    // attachments. A first page with picture and text and a second with a sound give picture,
    // text, sound.
    if (slide.HasAudio()) out.push_back(data(slide.GetAudio()));
    // The picture's expected bytes come from its encoded form, not from GetData as for the sound
    // and the clip.
    if (slide.HasImage()) out.push_back(FromBase64(slide.GetImage()->GetEncodedData()));
    if (slide.HasVideo()) out.push_back(data(slide.GetVideo()));
    // A page without text calls for no text part.
    if (!slide.GetText().empty()) out.push_back(slide.GetText());
  }
  return out;
}

}  // namespace

::testing::AssertionResult CheckMm7Request(const std::string& request, const MmsSlideList& list) {
  // A static local runs the GMime set-up once, on the first check and before any other GMime call.
  static const bool initialised = (g_mime_init(), true);
  (void)initialised;
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(request.data(), request.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // The top object owns the whole tree, so the parts fetched below stay valid until the function
  // returns.
  GPtr<GMimeObject> top(g_mime_parser_construct_part(parser.get(), nullptr));
  if (!top || !GMIME_IS_MULTIPART(top.get()))
    return ::testing::AssertionFailure() << "the request is no multipart";
  auto* outer = GMIME_MULTIPART(top.get());
  const char* outerBoundary = g_mime_multipart_get_boundary(outer);
  if (!outerBoundary || std::string(outerBoundary) != "_next_mm7_part_")
    return ::testing::AssertionFailure()
           << "outer boundary " << (outerBoundary ? outerBoundary : "none");
  if (g_mime_multipart_get_count(outer) != 2)
    return ::testing::AssertionFailure() << "outer parts: " << g_mime_multipart_get_count(outer);

  GMimeObject* envelopePart = g_mime_multipart_get_part(outer, 0);
  if (!GMIME_IS_PART(envelopePart)) return ::testing::AssertionFailure() << "no envelope part";
  auto envelope = ParseXml(Decoded(GMIME_PART(envelopePart)));
  if (!envelope) return ::testing::AssertionFailure() << "the SOAP envelope is not well formed";
  int submitReqs = 0;
  Walk(xmlDocGetRootElement(envelope.get()), [&](xmlNode* node) {
    // libxml2 keeps the namespace prefix out of the name, so the element is found under any
    // prefix.
    if (std::string(reinterpret_cast<const char*>(node->name)) == "SubmitReq") ++submitReqs;
  });
  if (submitReqs != 1) return ::testing::AssertionFailure() << "SubmitReq elements: " << submitReqs;

  GMimeObject* related = g_mime_multipart_get_part(outer, 1);
  if (!GMIME_IS_MULTIPART(related))
    return ::testing::AssertionFailure() << "no attachment multipart";
  auto* inner = GMIME_MULTIPART(related);
  const char* innerBoundary = g_mime_multipart_get_boundary(inner);
  if (!innerBoundary || std::string(innerBoundary) != "_next_soap_part_")
    return ::testing::AssertionFailure()
           << "inner boundary " << (innerBoundary ? innerBoundary : "none");
  const char* type = g_mime_object_get_content_type_parameter(related, "type");
  if (!type || std::string(type) != "application/smil")
    return ::testing::AssertionFailure() << "attachment type " << (type ? type : "none");

  const auto expected = ExpectedBodies(list);
  const int count = g_mime_multipart_get_count(inner);
  // The extra part is the SMIL: 3 bodies call for 4 parts. Passing this check also keeps the index
  // i - 1 below within the expected bodies.
  if (count != static_cast<int>(expected.size()) + 1)
    return ::testing::AssertionFailure()
           << "attachment parts: " << count << " instead of " << expected.size() + 1;
  std::set<std::string> ids;
  std::string smil;
  for (int i = 0; i < count; ++i) {
    GMimeObject* object = g_mime_multipart_get_part(inner, i);
    if (!GMIME_IS_PART(object))
      return ::testing::AssertionFailure() << "part " << i << " is nested";
    const char* id = g_mime_object_get_header(object, "Content-ID");
    if (!id || !*id) return ::testing::AssertionFailure() << "part " << i << " has no Content-ID";
    // Collects the ids for the SMIL check after the loop and catches a repeat, which would leave a
    // reference ambiguous.
    if (!ids.insert(id).second)
      return ::testing::AssertionFailure() << "Content-ID " << id << " twice";
    if (i == 0) {
      if (std::string(id) != "smilblock.smil")
        return ::testing::AssertionFailure() << "first part " << id;
      // Taken undecoded, so a SMIL sent in base64 would fail the parse below.
      smil = Raw(GMIME_PART(object));
      continue;
    }
    const std::string body = Decoded(GMIME_PART(object));
    if (body != expected[static_cast<std::size_t>(i - 1)])
      return ::testing::AssertionFailure() << "part " << i << " (" << id << ") decodes to "
                                           << body.size() << " bytes that differ from the item's "
                                           << expected[static_cast<std::size_t>(i - 1)].size();
  }

  auto smilDoc = ParseXml(smil);
  if (!smilDoc) return ::testing::AssertionFailure() << "the SMIL is not well formed:\n" << smil;
  int pars = 0;
  std::string unknown;
  Walk(xmlDocGetRootElement(smilDoc.get()), [&](xmlNode* node) {
    if (std::string(reinterpret_cast<const char*>(node->name)) == "par") ++pars;
    const std::string src = Attribute(node, "src");
    // Only references starting with "cid:" are looked up, by the text after those 4 characters:
    // "cid:text.txt" needs a part whose id is exactly "text.txt". Unmatched ones are gathered so
    // that one message names them all.
    if (src.rfind("cid:", 0) == 0 && !ids.count(src.substr(4))) unknown += " " + src;
  });
  if (!unknown.empty())
    return ::testing::AssertionFailure() << "the SMIL names no part:" << unknown;
  // Every page needs its own par, even an empty page that adds no attachment.
  if (pars != list.GetCount())
    return ::testing::AssertionFailure()
           << "pars: " << pars << " for " << list.GetCount() << " pages";
  return ::testing::AssertionSuccess();
}
