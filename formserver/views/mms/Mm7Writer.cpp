#include "formserver/views/mms/Mm7Writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/shared/Utils/XmlText.h"
#include "common/shared/trace/WriteTrace.h"
#include "formserver/views/mms/MmsSlideList.h"
#include "platform/base/codepage.h"
#include "platform/base/native_path.h"

namespace {

enum { kAudio, kImage, kVideo, kText };

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

const MmsMediaItem* PageItem(const MmsSlide& slide, int which) {
  switch (which) {
    case kAudio:
      return slide.GetAudio();
    case kImage:
      return slide.GetImage();
    case kVideo:
      return slide.GetVideo();
    default:
      return slide.GetTextItem().GetSize() > 0 ? &slide.GetTextItem() : nullptr;
  }
}

}  // namespace

bool Mm7Writer::LoadTemplate(const std::string& path) {
  m_template.clear();
  std::ifstream in(platform::ToNativePath(path.c_str()), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.resize(std::min(text.size(), text.find('\0')));
  // The request uses LF line ends whatever the file was saved with.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  m_template = std::move(out);
  return !m_template.empty();
}

std::string Mm7Writer::GetCharsetName(UINT codePage) {
  char name[32];
  if (codePage >= 1250 && codePage <= 1258)
    std::snprintf(name, sizeof name, "windows-%u", codePage);
  else if (codePage >= 28591 && codePage <= 28599)
    std::snprintf(name, sizeof name, "ISO-8859-%u", codePage - 28590);
  else
    return "windows-1252";
  return name;
}

double Mm7Writer::EstimateOverhead(const MmsSlideList* list) const {
  const double length = static_cast<double>(m_template.size());
  return list ? 2 * length : length;
}

std::string Mm7Writer::EscapeXml(const std::string& text) {
  return EscapeMarkup(text);
}

std::string Mm7Writer::BuildNumberLists(const std::vector<std::string>& numbers) {
  std::string out;
  for (const auto& number : numbers) {
    // As in the subject, a line break could end the envelope's part early.
    std::string text = number;
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    out += "<Number>" + text + "</Number>";
  }
  return out;
}

std::string Mm7Writer::GetPriorityText(int priority) {
  switch (priority) {
    case 0:
      return "low";
    case 1:
      return "normal";
    case 2:
      return "high";
    default:
      return "unsupported type";
  }
}

std::vector<Mm7Writer::PageNames> Mm7Writer::PartNames(const MmsSlideList& list) {
  std::vector<PageNames> names(static_cast<std::size_t>(list.GetCount()));
  // Every name some item holds stays reserved for its first holder, so a renamed part never
  // takes a name a later part keeps.
  std::unordered_set<std::string> reserved{Lower(kSmilName)};
  for (int i = 0; i < list.GetCount(); ++i)
    for (int which = kAudio; which <= kText; ++which)
      if (const MmsMediaItem* item = PageItem(list.GetSlide(i), which))
        reserved.insert(Lower(item->GetContentId()));
  std::unordered_set<std::string> taken{Lower(kSmilName)};
  // By name in lower case, the number its next renaming starts from: every smaller one was taken
  // when it was last tried (names are only ever added), so one picture on many pages is renamed
  // in one step each rather than by trying all the numbers before.
  std::unordered_map<std::string, int> next_number;
  for (int i = 0; i < list.GetCount(); ++i)
    for (int which = kAudio; which <= kText; ++which) {
      const MmsMediaItem* item = PageItem(list.GetSlide(i), which);
      if (!item) continue;
      std::string name = item->GetContentId();
      if (taken.count(Lower(name))) {
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        for (int& n = next_number.try_emplace(Lower(name), 2).first->second;; ++n) {
          std::string candidate = stem + "_" + std::to_string(n) + ext;
          if (!taken.count(Lower(candidate)) && !reserved.count(Lower(candidate))) {
            name = std::move(candidate);
            ++n;
            break;
          }
        }
      }
      taken.insert(Lower(name));
      names[static_cast<std::size_t>(i)][static_cast<std::size_t>(which)] = std::move(name);
    }
  return names;
}

namespace {

// The SMIL part under the given names, appended to `out`.
void AppendSmilPart(const MmsSlideList& list, const std::vector<Mm7Writer::PageNames>& names,
                    std::string& out) {
  out += std::string("\n--") + Mm7Writer::kSoapBoundary + "\nContent-ID: " + Mm7Writer::kSmilName +
         "\nContent-Type: application/smil; charset=\"" + Mm7Writer::GetCharsetName(GetACP()) +
         "\"\nContent-Transfer-Encoding: quoted-printable\n\n";
  out +=
      "<smil>\n<head><layout><region id=\"image\" left=\"0%\" top=\"0%\" width=\"100%\" "
      "height=\"80%\" fit=\"fill\" /><region id=\"text\" left=\"0%\" top=\"80%\" width=\"100%\" "
      "height=\"20%\" fit=\"scroll\" /></layout></head>\n<body>";
  for (int i = 0; i < list.GetCount(); ++i) {
    const auto& page = names[static_cast<std::size_t>(i)];
    out += "\n<par dur=\"" + std::to_string(list.GetSlide(i).GetDuration()) + "s\">";
    if (!page[kVideo].empty())
      out += "\n<video src=\"cid:" + page[kVideo] + "\" region=\"image\" />";
    if (!page[kAudio].empty()) out += "\n<audio src=\"cid:" + page[kAudio] + "\" />";
    if (!page[kImage].empty()) out += "\n<img src=\"cid:" + page[kImage] + "\" region=\"image\" />";
    if (!page[kText].empty()) out += "\n<text src=\"cid:" + page[kText] + "\" region=\"text\" />";
    out += "\n</par>";
  }
  out += "\n</body>\n</smil>\n";
}

// The SMIL part, then every page's sound, picture, clip and text parts, appended to `out`.
void AppendAttachments(const MmsSlideList& list, std::string& out) {
  const auto names = Mm7Writer::PartNames(list);
  AppendSmilPart(list, names, out);
  for (int i = 0; i < list.GetCount(); ++i)
    for (int which = kAudio; which <= kText; ++which)
      if (const MmsMediaItem* item = PageItem(list.GetSlide(i), which))
        item->AppendMimePartAs(Mm7Writer::kSoapBoundary,
                               names[static_cast<std::size_t>(i)][static_cast<std::size_t>(which)],
                               out);
}

}  // namespace

std::string Mm7Writer::BuildSmilPart(const MmsSlideList& list) {
  std::string out;
  AppendSmilPart(list, PartNames(list), out);
  return out;
}

std::string Mm7Writer::BuildAttachments(const MmsSlideList& list) {
  std::string out;
  AppendAttachments(list, out);
  return out;
}

const std::string& Mm7Writer::Build(const MmsSlideList& list) {
  m_output.clear();
  if (m_template.empty()) return m_output;
  for (int i = 0; i < list.GetCount(); ++i)
    for (int which = kAudio; which <= kVideo; ++which) {
      const MmsMediaItem* item = PageItem(list.GetSlide(i), which);
      if (item && item->GetEncodedData().empty()) {
        KrTraceRecord record = KR_TRACE_RECORD(1, "Mm7Writer::Build");
        WriteTrace(&record, "Page %d: %s has no data; no request is built", i + 1,
                   item->GetContentId().c_str());
        return m_output;
      }
    }
  // A line break in the subject could end the envelope's part early: it becomes a blank.
  std::string subject = list.GetSubject();
  for (char& c : subject)
    if (c == '\r' || c == '\n') c = ' ';
  const std::pair<const char*, std::string> values[] = {
      {"<@mm7bound@>", kMm7Boundary},
      {"<@soapbound@>", kSoapBoundary},
      {"<@to@>", BuildNumberLists(list.GetNumbers(MmsSlideList::kTo))},
      {"<@cc@>", BuildNumberLists(list.GetNumbers(MmsSlideList::kCc))},
      {"<@bcc@>", BuildNumberLists(list.GetNumbers(MmsSlideList::kBcc))},
      {"<@subject@>", EscapeXml(subject)},
      {"<@priority@>", GetPriorityText(list.GetPriority())},
      {"<@soapfirstatt@>", kSmilName},
      {"<@charsetname@>", GetCharsetName(GetACP())},
  };
  // The attachments are written straight into the request, whose buffer is sized once for the
  // measured parts and kept from build to build: a large message is not copied again and again.
  constexpr std::string_view kAttachments = "<@soapattachments@>";
  std::size_t estimate = m_template.size() + 1024;
  for (int i = 0; i < list.GetCount(); ++i) {
    estimate += 160;  // the page's SMIL
    for (int which = kAudio; which <= kText; ++which)
      if (const MmsMediaItem* item = PageItem(list.GetSlide(i), which))
        estimate += static_cast<std::size_t>(item->GetSize()) + 64;
  }
  m_output.reserve(estimate);
  // One pass over the template: placeholders are replaced only where the template has them, so
  // a number or subject that looks like a placeholder stays as typed.
  std::size_t at = 0;
  while (at < m_template.size()) {
    const std::size_t next = m_template.find("<@", at);
    if (next == std::string::npos) break;
    m_output.append(m_template, at, next - at);
    bool replaced = false;
    if (m_template.compare(next, kAttachments.size(), kAttachments) == 0) {
      AppendAttachments(list, m_output);
      at = next + kAttachments.size();
      continue;
    }
    for (const auto& [name, value] : values)
      if (m_template.compare(next, std::char_traits<char>::length(name), name) == 0) {
        m_output += value;
        at = next + std::char_traits<char>::length(name);
        replaced = true;
        break;
      }
    if (!replaced) {
      m_output += "<@";
      at = next + 2;
    }
  }
  if (at < m_template.size()) m_output.append(m_template, at, std::string::npos);
  return m_output;
}
