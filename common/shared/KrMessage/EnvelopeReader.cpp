#include "common/shared/KrMessage/EnvelopeReader.h"

#include <algorithm>

#include "platform/xml/document.h"

namespace envelope {
namespace {

// Far below what the XML layer refuses (its size limit and the parser's limit on one text), even
// once every byte has grown to three in UTF-8.
constexpr size_t kLargestDocument = 1u << 20;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Take(std::string_view literal) {
    if (rest_.substr(0, literal.size()) != literal) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // ` name="value"`. The value may hold any character the writer leaves as it is and the
  // references it writes; raw line ends and tabs (which XML would read as spaces), other control
  // characters, markup characters and any other reference are left to the general reader.
  bool Attribute(std::string_view name, std::string& value) {
    if (rest_.size() < name.size() + 3 || rest_[0] != ' ' || rest_.substr(1, name.size()) != name ||
        rest_[name.size() + 1] != '=' || rest_[name.size() + 2] != '"')
      return false;
    rest_.remove_prefix(name.size() + 3);
    value.clear();
    size_t from = 0;
    for (size_t i = 0;; ++i) {
      if (i >= rest_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(rest_[i]);
      if (c == '"') {
        value.append(rest_, from, i - from);
        rest_.remove_prefix(i + 1);
        return true;
      }
      if (c < 0x20 || c == '<' || c == '>') return false;
      if (c != '&') continue;
      value.append(rest_, from, i - from);
      const size_t length = Reference(rest_.substr(i), value);
      if (length == 0) return false;
      i += length - 1;
      from = i + 1;
    }
  }

  // A CDATA section's text up to its end marker, with line ends as XML reads them (CR LF and a
  // lone CR become LF).
  bool CData(std::string& text) {
    const size_t end = rest_.find("]]>");
    if (end == std::string_view::npos) return false;
    text.clear();
    text.reserve(end);
    for (size_t i = 0; i < end; ++i) {
      const char c = rest_[i];
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == '\r') {
        text += '\n';
        if (i + 1 < end && rest_[i + 1] == '\n') ++i;
      } else {
        text += c;
      }
    }
    rest_.remove_prefix(end + 3);
    return true;
  }

 private:
  // The length of the reference at the start of `text` with its character appended to `out`;
  // 0 for one the writer does not write.
  static size_t Reference(std::string_view text, std::string& out) {
    static constexpr struct {
      std::string_view name;
      char c;
    } kReferences[] = {{"&lt;", '<'},   {"&gt;", '>'},   {"&amp;", '&'}, {"&quot;", '"'},
                       {"&#10;", '\n'}, {"&#13;", '\r'}, {"&#9;", '\t'}};
    for (const auto& reference : kReferences) {
      if (text.substr(0, reference.name.size()) == reference.name) {
        out += reference.c;
        return reference.name.size();
      }
    }
    return 0;
  }

  std::string_view rest_;
};

bool Date(Cursor& in, CanonicalDate& date) {
  return in.Attribute("datestring", date.datestring) && in.Attribute("datehigh", date.datehigh) &&
         in.Attribute("datelow", date.datelow);
}

bool Recipients(Cursor& in, std::vector<CanonicalRecipient>& recipients) {
  recipients.clear();
  if (!in.Take("<recipients")) return false;
  if (in.Take("/>")) return true;
  if (!in.Take(">")) return false;
  while (!in.Take("</recipients>")) {
    CanonicalRecipient recipient;
    if (in.Take("<to"))
      recipient.list = 0;
    else if (in.Take("<cc"))
      recipient.list = 1;
    else if (in.Take("<bcc"))
      recipient.list = 2;
    else
      return false;
    if (!in.Attribute("name", recipient.name) || !in.Attribute("msisdn", recipient.msisdn) ||
        !in.Attribute("number", recipient.number) ||
        !in.Attribute("statusLabel", recipient.statusLabel) ||
        !in.Attribute("statusText", recipient.statusText) || !in.Take("/>"))
      return false;
    recipients.push_back(std::move(recipient));
  }
  return true;
}

}  // namespace

bool ReadCanonical(std::string_view xml, CanonicalEnvelope& out) {
  const platform::xml::Limits limits = platform::xml::DefaultLimits();
  // The deepest element is a recipient, four levels down.
  if (xml.size() > std::min(kLargestDocument, limits.max_bytes) || limits.max_depth < 4)
    return false;
  Cursor in(xml);
  const bool header =
      in.Take("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<envelope><header><msgid") &&
      in.Attribute("guid", out.guid) && in.Attribute("high", out.high) &&
      in.Attribute("low", out.low) && in.Attribute("entryid", out.entryid) &&
      in.Attribute("parententryid", out.parententryid) && in.Attribute("globalid", out.globalid) &&
      in.Take("/><account") && in.Attribute("id", out.accountId) && in.Take("/><status") &&
      in.Attribute("text", out.statusText) && in.Attribute("label", out.statusLabel) &&
      in.Attribute("msgstatus", out.msgstatus) && in.Take("/><flags") &&
      in.Attribute("mode", out.mode) && in.Attribute("dcsflash", out.dcsflash) &&
      in.Attribute("dcsdeliverynotif", out.dcsdeliverynotif) &&
      in.Attribute("nStatus", out.nStatus) && in.Attribute("nMessageType", out.nMessageType) &&
      in.Attribute("ErrorText", out.errorText) && in.Attribute("isNewMessage", out.isNewMessage) &&
      in.Take("/><createdate") && Date(in, out.createdate) && in.Take("/><senddate") &&
      Date(in, out.senddate) && in.Attribute("Scheduled", out.scheduled) &&
      in.Take("/></header><body>");
  if (!header) return false;
  if (in.Take("<![CDATA[")) {
    out.cdata = true;
    if (!in.CData(out.text)) return false;
  } else {
    out.cdata = false;
    if (!in.Take("<message") || !in.Attribute("text", out.text) || !in.Take("/>")) return false;
  }
  if (!Recipients(in, out.recipients)) return false;
  if (!in.Take("<sender") || !in.Attribute("msisdn", out.senderMsisdn) ||
      !in.Take("/></body></envelope>"))
    return false;
  in.Take("\r\n");
  return in.AtEnd();
}

}  // namespace envelope
