/*
 * Changes texts by find and replace on a copy. Escape and Unwrap first let texts without special
 * characters through as they are. Escape also runs Unwrap before it adds backslashes, so old
 * markers and backslashes do not pile up. Wrap stands apart and only adds the markers that are
 * absent.
 */
#include "common/shared/KrMessage/EnvelopeText.h"

namespace envelope {
namespace {

constexpr const char* kStart = "<![CDATA[";
constexpr const char* kStartEncoded = "&lt;![CDATA[";
constexpr const char* kEnd = "]]>";
constexpr const char* kEndEncoded = "]]&gt;";
constexpr const char* kEscaped[] = {"&", "<", ">", "'", "\""};

bool RemoveAll(std::string& text, const std::string& what) {
  bool found = false;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.erase(at, what.size());
    found = true;
  }
  return found;
}

// The search goes on behind the inserted text; otherwise putting CR LF for LF would find its own
// LF again and never end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Without these characters there is no marker, escape or line end to change: escaping and
// unwrapping give the text itself (most texts of a message: numbers, ids, labels).
bool IsPlain(const std::string& text) {
  return text.find_first_of("&<>'\"\\\r\n") == std::string::npos;
}

}  // namespace

std::string Unwrap(const std::string& text) {
  if (IsPlain(text)) return text;
  std::string out = text;
  bool marked = RemoveAll(out, kStart);
  if (!marked) marked = RemoveAll(out, kStartEncoded);
  if (marked) {
    RemoveAll(out, kEnd);
    RemoveAll(out, kEndEncoded);
  }
  for (const char* c : kEscaped) ReplaceAll(out, std::string("\\") + c, c);
  // CR LF becomes LF first, or the next step would turn an existing CR LF into CR CR LF.
  ReplaceAll(out, "\r\n", "\n");
  ReplaceAll(out, "\n", "\r\n");
  return out;
}

std::string Escape(const std::string& text) {
  if (IsPlain(text)) return text;
  std::string out = Unwrap(text);
  for (const char* c : kEscaped) ReplaceAll(out, c, std::string("\\") + c);
  ReplaceAll(out, "\r\n", "\n");
  return out;
}

std::string Wrap(const std::string& text) {
  std::string out = text;
  if (!StartsWith(out, kStart) && !StartsWith(out, kStartEncoded)) out.insert(0, kStart);
  // Only the first end marker counts: "a]]>" stays as it is, while "a]]>b" gets another marker at
  // its end.
  const size_t end = out.find(kEnd);
  const bool endsProperly = end != std::string::npos && end + 3 == out.size();
  if (!endsProperly && !EndsWith(out, kEndEncoded)) out += kEnd;
  return out;
}

}  // namespace envelope
