#include "clientcore/KrLogMask.h"

#include <string_view>
#include <vector>

#include "clientcore/KrWireText.h"

namespace clientcore {
namespace {

// The place of the secret among a line's fields, by keyword; -1: none. `to_end`: the secret is
// all the rest of the line.
struct SecretPlace {
  std::string_view keyword;
  int index;
  bool to_end;
};

constexpr SecretPlace kRequestSecrets[] = {
    {"reqstatus00", 1, false},          {"reqsend00", 2, false},
    {"reqsendmm00", 2, false},          {"reqaddscheduled00", 3, false},
    {"reqchangescheduled00", 3, false}, {"reqdeletescheduled00", 3, false},
    {"reqgetscheduled00", 3, false},    {"requpdate00", 1, false},
    {"reqcapability00", 1, false},      {"reqaccountchange00", 1, false},
    {"reqregister00", 9, false}};

constexpr SecretPlace kReplySecrets[] = {{"rspregister00", 5, true}};

// Keywords end in a two-character version ("00"); the parser takes a line of any version, so the
// mask must hide the secret in every version too.
bool SameKeyword(std::string_view found, std::string_view keyword) {
  return found.size() == keyword.size() &&
         KeywordWithoutVersion(found) == KeywordWithoutVersion(keyword);
}

template <size_t N>
std::string MaskLines(const std::string& text, const SecretPlace (&places)[N],
                      bool stop_after_mms) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = CutToken(rest, "\r\n");
    bool last = rest.empty() && !text.ends_with("\r\n");
    size_t colon = line.find(": ");
    const SecretPlace* place = nullptr;
    if (colon != std::string_view::npos)
      for (const SecretPlace& p : places)
        if (SameKeyword(line.substr(0, colon), p.keyword)) place = &p;
    if (place == nullptr) {
      out += line;
    } else {
      std::string_view data = line.substr(colon + 2);
      std::vector<std::string_view> fields;
      for (size_t pos; (pos = data.find(',')) != std::string_view::npos;) {
        fields.push_back(data.substr(0, pos));
        data.remove_prefix(pos + 1);
      }
      fields.push_back(data);
      out += line.substr(0, colon + 2);
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        if (static_cast<int>(i) == place->index && place->to_end) {
          // The secret runs to the end of the line, commas included.
          std::string_view secret(fields[i].data(), line.data() + line.size() - fields[i].data());
          out += MaskSecret(secret);
          break;
        }
        if (static_cast<int>(i) == place->index)
          out += MaskSecret(fields[i]);
        else
          out += fields[i];
      }
      if (stop_after_mms && place->keyword == "reqsendmm00") {
        // The MMS document follows raw; it holds no credential.
        if (!last) out += "\r\n";
        out += rest;
        return out;
      }
    }
    if (!last) out += "\r\n";
  }
  return out;
}

}  // namespace

std::string MaskRequestBodyForLog(const std::string& body) {
  return MaskLines(body, kRequestSecrets, true);
}

std::string MaskReplyForLog(const std::string& reply) {
  return MaskLines(reply, kReplySecrets, false);
}

}  // namespace clientcore
