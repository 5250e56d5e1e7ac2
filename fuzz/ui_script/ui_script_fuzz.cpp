// Any bytes as a script: the parser answers either commands that keep its promises (lines in
// order, bare render names, ids in range) or one bad line, and never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/controls/ui_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace us = platform::ui_script;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  us::Script script;
  us::ParseError error;
  if (!us::Parse(text, &script, &error)) {
    if (error.line < 0 || !script.commands.empty() || error.message.empty()) std::abort();
    return 0;
  }
  int line = 0;
  for (const auto& c : script.commands) {
    if (c.line <= line) std::abort();
    line = c.line;
    if (c.op == us::Op::kRender && !us::IsBareFileName(c.text)) std::abort();
    if (c.op == us::Op::kWaitDialog && (c.id < 1 || c.id > 0xFFFF)) std::abort();
    if (c.op == us::Op::kTimeout && (c.id < 1 || c.id > 600000)) std::abort();
    (void)us::Quote(c.text);
    (void)us::Quote(c.source, true);
  }
  return 0;
}
