// Feeds arbitrary text as the installation's "mm7_template.mm7" to the MM7 writer, which fills
// it for a small message of two pages (sound, text and a picture), read once at start from a
// stored request. Any template read gives a request, and where the template names the
// attachments, the request must carry the message's SMIL part.
//
// The writer reads the whole template, whatever its size; inputs of a few kilobytes cover every
// placeholder and the cut at a NUL byte.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/mms/MmsSlideList.h"
#include "fuzz/common/fuzz_root.h"

namespace {

MmsSlideList* g_message = nullptr;
std::string g_template;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(MM7_MESSAGE_PATH, std::ios::binary);
  const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  g_message = new MmsSlideList;
  g_message->SetImageOptions(50, 64, 64, true);
  Mm7Reader().Parse(stored, Mm7Writer::kSoapBoundary, *g_message);
  // The message must be there, whole, for the writer to write it.
  Mm7Writer shipped;
  if (g_message->GetCount() == 0 || !shipped.LoadTemplate(MM7_TEMPLATE_PATH) ||
      shipped.Build(*g_message).empty())
    __builtin_trap();
  g_template = kr_fuzz::ScratchRoot() + "/" + Mm7Writer::kTemplateFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_template, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Mm7Writer writer;
  if (!writer.LoadTemplate(g_template)) return 0;
  writer.EstimateOverhead(g_message);
  const std::string built = writer.Build(*g_message);
  if (built.empty()) __builtin_trap();  // a template was read and the message is whole
  if (writer.GetTemplate().find("<@soapattachments@>") != std::string::npos &&
      built.find(Mm7Writer::kSmilName) == std::string::npos)
    __builtin_trap();
  return 0;
}
