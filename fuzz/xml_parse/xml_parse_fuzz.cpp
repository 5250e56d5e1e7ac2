// Feeds arbitrary bytes to the XML parser as windows-1252 text. A document that parses must
// serialise, parse again and serialise to the same text; the selection code walks it too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::xml::Document;
  using platform::xml::Node;
  using platform::xml::NodeList;
  std::shared_ptr<Document> doc;
  if (FAILED(Document::Create(&doc))) return 0;
  doc->setLimits({1u << 20, 64});
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!doc->loadXML(text)) {
    (void)doc->parseError();
    return 0;
  }
  const std::string xml = doc->xml();
  std::shared_ptr<Document> again;
  if (FAILED(Document::Create(&again))) return 0;
  again->setLimits({1u << 22, 64});
  if (!again->loadXML(xml)) __builtin_trap();
  if (again->xml() != xml) __builtin_trap();

  Node root = doc->documentElement();
  NodeList all;
  if (SUCCEEDED(root.selectNodes("//*", &all))) {
    for (long i = 0; i < all.length(); ++i) {
      Node n = all.item(i);
      (void)n.baseName();
      (void)n.text();
      (void)n.attributes().length();
    }
  }
  return 0;
}
