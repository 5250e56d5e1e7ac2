// Feeds arbitrary text to the MM7 reader as a stored request, then builds what it read with the
// installed template and reads that again: neither step may crash, hang or leak, and reading
// the built request must give the same pages.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/mms/MmsSlideList.h"

namespace {
Mm7Writer* g_writer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Scratch files of sounds and clips go to the process's private root (fuzz_root.cpp).
  g_writer = new Mm7Writer;
  g_writer->LoadTemplate(MM7_TEMPLATE_PATH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MmsSlideList list;
  list.SetImageOptions(50, 64, 64, true);
  Mm7Reader reader;
  reader.Parse(text, Mm7Writer::kSoapBoundary, list);
  const std::string built = g_writer->Build(list);
  if (built.empty()) return 0;
  MmsSlideList again;
  again.SetImageOptions(50, 64, 64, true);
  Mm7Reader().Parse(built, Mm7Writer::kSoapBoundary, again);
  if (again.GetCount() != list.GetCount()) std::abort();
  return 0;
}
