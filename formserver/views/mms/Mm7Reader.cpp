/*
 * Turns request text back into slides in three steps that Parse runs in a fixed order. SplitParts
 * first moves the boundary-delimited parts into m_parts and builds m_index over them, leaving the
 * envelope text behind. ReadSubmitReq then takes recipients, priority and subject out of that
 * remainder, and ReadSmil walks the pages and fetches each item's media through the index. The
 * static scanners underneath come in two kinds: the Locate functions only report offsets, while
 * FindElement and NextChildElement also cut what they found out of the caller's string.
 */
#include "formserver/views/mms/Mm7Reader.h"

#include <strings.h>

#include <vector>

#include "common/shared/trace/WriteTrace.h"
#include "formserver/views/mms/MmsSlideList.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

bool IsSpace(char c) {
  return kWhiteSpace.find(c) != std::string_view::npos;
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Collects the result in a second string, so replaced text is not scanned again and the cost stays
// linear. `from` must not be empty, or the search would never advance.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos;
       at = found + from.size()) {
    out.append(text, at, found - at);
    out.append(to);
  }
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// The first "<name" (or "</name") followed by white space or '>' at or after `from`.
std::size_t FindTagName(std::string_view source, std::string_view opener, std::size_t from) {
  // The character after the name decides: "<To" matches in "<To>" but not in "<Token>", and the
  // search then goes on one character further.
  for (std::size_t at = from; (at = source.find(opener, at)) != std::string_view::npos; ++at) {
    const std::size_t after = at + opener.size();
    if (after < source.size() && (IsSpace(source[after]) || source[after] == '>')) return at;
  }
  return std::string_view::npos;
}

}  // namespace

// Pairs the opening tag with the first closing tag of that name, so an element must not contain
// another of its own name. For "<To>5</To>" the result is begin 0, tagBegin 3, innerBegin 4,
// innerEnd 5 and end 10. The output is written only on success.
bool Mm7Reader::LocateElement(std::string_view source, std::string_view name, std::size_t from,
                              Element& element) {
  const std::string opener = "<" + std::string(name);
  const std::size_t begin = FindTagName(source, opener, from);
  if (begin == std::string_view::npos) return false;
  const std::size_t tagBegin = begin + opener.size();
  const std::size_t openEnd = source.find('>', tagBegin);
  if (openEnd == std::string_view::npos) return false;
  const std::size_t closeBegin = FindTagName(source, "</" + std::string(name), openEnd + 1);
  if (closeBegin == std::string_view::npos) return false;
  const std::size_t closeEnd = source.find('>', closeBegin);
  if (closeEnd == std::string_view::npos) return false;
  element = {begin, closeEnd + 1, openEnd + 1, closeBegin, tagBegin};
  return true;
}

bool Mm7Reader::LocateTag(std::string_view source, std::size_t from, std::size_t& begin,
                          std::size_t& end) {
  begin = source.find('<', from);
  if (begin == std::string_view::npos) return false;
  const std::size_t close = source.find('>', begin);
  if (close == std::string_view::npos) return false;
  end = close + 1;
  return true;
}

int Mm7Reader::FindElement(std::string& source, const std::string& name, std::string* inner,
                           std::string* openingTag) {
  Element e;
  if (!LocateElement(source, name, 0, e)) return 0;
  // Both copies are taken before the erase, because the offsets in e hold only for the unchanged
  // source.
  if (inner) *inner = source.substr(e.innerBegin, e.innerEnd - e.innerBegin);
  if (openingTag)
    *openingTag = Trim(std::string_view(source).substr(e.tagBegin, e.innerBegin - 1 - e.tagBegin));
  source.erase(e.begin, e.end - e.begin);
  return 1;
}

namespace {

// Starts behind the '<' and stops at a blank or '>', so "<img src=...>" gives "img" and a closing
// "</par>" gives "/par".
std::string TagName(std::string_view tag) {
  std::size_t at = 1;
  while (at < tag.size() && IsSpace(tag[at])) ++at;
  const std::size_t end = tag.find_first_of(" >", at);
  return std::string(tag.substr(at, (end == std::string_view::npos ? tag.size() : end) - at));
}

}  // namespace

int Mm7Reader::NextChildElement(std::string& source, std::string* tag, std::string* name) {
  std::size_t begin = 0, end = 0;
  if (!LocateTag(source, 0, begin, end)) return 0;
  const std::string_view text = std::string_view(source).substr(begin, end - begin);
  // `text` is a view into source, so tag and name must be copied out before the erase below.
  if (tag) *tag = std::string(text);
  if (name) *name = TagName(text);
  source.erase(begin, end - begin);
  return 1;
}

int Mm7Reader::GetAttribute(const std::string& tag, const std::string& name, std::string& value) {
  if (name.empty()) return 0;
  for (std::size_t at = 0; (at = tag.find(name, at)) != std::string::npos; ++at) {
    // Keeps "src" from matching the end of a longer attribute name; offset 0 counts because
    // ReadSmil passes opening text that may begin with the attribute itself.
    if (at != 0 && tag[at - 1] != ' ') continue;
    const std::size_t open = at + name.size();
    if (tag.compare(open, 2, "=\"") != 0) continue;
    const std::size_t close = tag.find('"', open + 2);
    if (close == std::string::npos) return 0;
    value = tag.substr(open + 2, close - open - 2);
    ReplaceAll(value, "cid:", "");
    return 1;
  }
  return 0;
}

// Returns a pointer into m_parts without copying the body; it holds until Parse clears the map.
const std::string* Mm7Reader::LookupPart(const std::string& contentId) const {
  const auto found = m_index.find(Lower(contentId));
  return found == m_index.end() ? nullptr : found->second;
}

int Mm7Reader::FindPart(const std::string& contentId, std::string& part) const {
  const std::string* found = LookupPart(contentId);
  if (!found) return 0;
  part = *found;
  return 1;
}

std::string Mm7Reader::UnescapeXml(const std::string& text) {
  std::string out = text;
  ReplaceAll(out, "&quot;", "\"");
  ReplaceAll(out, "&gt;", ">");
  ReplaceAll(out, "&lt;", "<");
  // Ampersands come last, so "&amp;lt;" yields the literal "&lt;" and is not unescaped a second
  // time to "<".
  ReplaceAll(out, "&amp;", "&");
  return out;
}

void Mm7Reader::SplitParts(std::string& text) {
  const std::string delimiter = "--" + m_boundary;
  // The writer puts every delimiter at the start of a line; one elsewhere (inside a subject, say)
  // is text.
  std::vector<std::size_t> at;
  for (std::size_t p = 0; (p = text.find(delimiter, p)) != std::string::npos; p += delimiter.size())
    if (p == 0 || text[p - 1] == '\n') at.push_back(p);

  std::string outside;
  std::size_t keptFrom = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const std::size_t p = at[i];
    // A closing delimiter, the one followed by "--", opens no part: only the delimiter itself is
    // dropped, and the text behind it is kept as outside text.
    if (text.compare(p + delimiter.size(), 2, "--") == 0) {
      outside.append(text, keptFrom, p - keptFrom);
      keptFrom = p + delimiter.size() + 2;
      continue;
    }
    // The text from the last delimiter on stays.
    if (i + 1 == at.size()) break;
    const std::size_t next = at[i + 1];
    outside.append(text, keptFrom, p - keptFrom);
    // Moved before the header checks, so a part without a usable Content-ID line still leaves the
    // text, though it is not stored.
    keptFrom = next;
    std::string_view part =
        std::string_view(text).substr(p + delimiter.size(), next - p - delimiter.size());
    const std::size_t start = part.find_first_not_of(kWhiteSpace);
    part = start == std::string_view::npos ? std::string_view() : part.substr(start);
    const std::size_t header = part.find("Content-ID:");
    if (header == std::string_view::npos) continue;
    const std::size_t lineEnd = part.find('\n', header);
    if (lineEnd == std::string_view::npos) continue;
    std::string id = Trim(part.substr(header + 11, lineEnd - header - 11));
    std::string body;
    body.reserve(part.size() - (lineEnd + 1 - header));
    // The body is the part minus its Content-ID line; the other headers stay in front of the
    // content.
    body.append(part.substr(0, header));
    body.append(part.substr(lineEnd + 1));
    m_parts.emplace(std::move(id), std::move(body));
  }
  outside.append(text, std::min(keptFrom, text.size()), std::string::npos);
  text = std::move(outside);
  m_index.clear();
  // Built only once m_parts is filled. The map's nodes do not move, so the pointers stay good, and
  // emplace ignores a later id that differs only in case.
  for (const auto& [id, part] : m_parts) m_index.emplace(Lower(id), &part);
}

void Mm7Reader::ReadSubmitReq(std::string& text, MmsSlideList& list) {
  std::string inner;
  // Works on the inner copy from here on, from which each reader removes the element it has
  // handled.
  if (!FindElement(text, "SubmitReq", &inner, nullptr)) return;
  ReadRecipients(inner, list);
  ReadPriority(inner, list);
  std::string subject;
  if (FindElement(inner, "Subject", &subject, nullptr)) list.SetSubject(UnescapeXml(subject));
}

void Mm7Reader::ReadRecipients(std::string& text, MmsSlideList& list) {
  std::string recipients;
  if (!FindElement(text, "Recipients", &recipients, nullptr)) return;
  const char* kinds[] = {"To", "Cc", "Bcc"};
  // The kind is both the list's constant and the index into `kinds`, so the two orders must agree.
  for (int kind = MmsSlideList::kTo; kind <= MmsSlideList::kBcc; ++kind) {
    std::string numbers;
    if (!FindElement(recipients, kinds[kind], &numbers, nullptr)) continue;
    Element e;
    for (std::size_t from = 0; LocateElement(numbers, "Number", from, e); from = e.end)
      list.AddRecipient(
          Trim(std::string_view(numbers).substr(e.innerBegin, e.innerEnd - e.innerBegin)), kind);
  }
}

void Mm7Reader::ReadPriority(std::string& text, MmsSlideList& list) {
  // Set first, so a missing element or an unknown word leaves the priority at 1.
  list.SetPriority(1);
  std::string priority;
  if (!FindElement(text, "Priority", &priority, nullptr)) return;
  if (strcasecmp(priority.c_str(), "Low") == 0)
    list.SetPriority(0);
  else if (strcasecmp(priority.c_str(), "Normal") == 0)
    list.SetPriority(1);
  else if (strcasecmp(priority.c_str(), "High") == 0)
    list.SetPriority(2);
}

// Reads the leading whole number and ignores the rest: "5s" gives 5 and "12.5s" gives 12. No
// digits or a minus sign give 0.
int Mm7Reader::ReadDuration(const std::string& value) {
  std::size_t at = 0;
  while (at < value.size() && IsSpace(value[at])) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
  int seconds = 0;
  // Stops accumulating once the limit is passed, so a long digit run cannot overflow: "12345"
  // stops at 1234 and is returned as 999.
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
    if (seconds <= kMaxDuration) seconds = seconds * 10 + (value[at] - '0');
  if (negative) return 0;
  return seconds > kMaxDuration ? kMaxDuration : seconds;
}

void Mm7Reader::ReadSmil(MmsSlideList& list) {
  std::string part, smil;
  if (!FindPart("smilblock.smil", part) || !FindElement(part, "smil", &smil, nullptr)) return;
  // One cache serves all pages, so the budgets cover the request as a whole and not each page.
  MmsPartCache cache;
  cache.pixelBudget = m_pixelBudget;
  cache.byteBudget = m_byteBudget;
  Element par;
  for (std::size_t from = 0; LocateElement(smil, "par", from, par); from = par.end) {
    const int index = list.AddSlide();
    MmsSlide& slide = list.GetSlide(index);
    const std::string opening =
        Trim(std::string_view(smil).substr(par.tagBegin, par.innerBegin - 1 - par.tagBegin));
    std::string dur;
    if (GetAttribute(opening, "dur", dur)) {
      const int seconds = ReadDuration(dur);
      // With 0, for a missing number or a negative one, the slide keeps the duration it was
      // created with.
      if (seconds > 0) slide.SetDuration(seconds);
    }
    const std::string_view inner =
        std::string_view(smil).substr(par.innerBegin, par.innerEnd - par.innerBegin);
    std::size_t tagBegin = 0, tagEnd = 0;
    // Visits tags in order without building a tree; closing tags and others without a src are
    // passed over.
    for (std::size_t at = 0; LocateTag(inner, at, tagBegin, tagEnd); at = tagEnd) {
      const std::string tag(inner.substr(tagBegin, tagEnd - tagBegin));
      std::string src;
      if (!GetAttribute(tag, "src", src)) continue;
      const std::string* media = LookupPart(src);
      if (!media) continue;
      // An item that cannot be decoded, or does not fit, is simply missing from its page.
      slide.SetMediaFromPart(*media, TagName(tag), src, &cache);
    }
  }
  m_decodes = cache.decodes;
}

int Mm7Reader::Parse(const std::string& text, const std::string& boundary, MmsSlideList& list) {
  // Earlier results are dropped before the size check, so a refused request does not expose the
  // parts of the one before. m_index points into m_parts, so both are cleared together.
  m_decodes = 0;
  m_parts.clear();
  m_index.clear();
  m_boundary = boundary;
  if (text.size() > kMaxRequestBytes) {
    KrTraceRecord record = KR_TRACE_RECORD(1, "Mm7Reader::Parse");
    WriteTrace(&record, "The request of %zu bytes is too large to read", text.size());
    return 1;
  }
  // The steps below cut pieces out of the text, so they work on a copy.
  std::string copy = text;
  SplitParts(copy);
  ReadSubmitReq(copy, list);
  ReadSmil(list);
  list.SetAdvancedMode(list.GetCount() > 1);
  if (list.GetCount() > 1) list.SetCurrentIndex(0);
  return 1;
}
