/*
 * Turns field values into text that cannot break a request line, and takes answer lines apart
 * again. Escaping and unescaping are each a single left-to-right pass, and they must stay exact
 * mirrors of each other. Parsers cut a line token by token, each cut shortening the text they
 * hold, and pass numeric tokens to one saturating reader. The functions keep no state between
 * calls, so they depend only on their arguments.
 */
#include "clientcore/KrWireText.h"

#include <cctype>
#include <limits>
#include <utility>

#include "platform/base/errors.h"
#include "platform/base/guid.h"

namespace clientcore {
namespace {

// Reading stops at the first character that is not a digit, so "12ab" gives 12 and "ab" gives 0.
template <typename T>
T LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate towards the sign so that the most negative value is reachable.
  T value = 0;
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    T digit = static_cast<T>(text[i] - '0');
    if (negative) {
      // The limit is tested before multiplying, because signed overflow is undefined. For int at
      // -214748364, digit 8 still fits and gives -2147483648, while digit 9 makes the bound
      // -214748363 and returns the minimum.
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

bool IsHex(char c) {
  // The cast matters because isxdigit is undefined for negative char values.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string EscapeField(const std::string& text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) {
  // One pass gives what the replacements in their documented order give: no replacement inserts
  // a character that a later one looks for.
  size_t plain = 0;  // start of the run not yet copied
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char* with = nullptr;
    size_t used = 1;
    switch (text[i]) {
      case '%':
        with = "%25";
        break;
      case '\r':
        // Only a CR followed by LF is replaced; a lone CR leaves the replacement null and stays in
        // the plain run.
        if (i + 1 < text.size() && text[i + 1] == '\n') {
          with = "%0D%0A";
          used = 2;
        }
        break;
      case '\n':
        with = "%0A";
        break;
      case ',':
        with = "%2C";
        break;
      case ';':
        with = "%3B";
        break;
      case ':':
        with = "%3A";
        break;
      default:
        break;
    }
    if (with == nullptr) continue;
    // Unchanged characters are copied as whole runs: for "a,b" this appends "a", then "%2C", and
    // the final append after the loop adds "b".
    out.append(text.data() + plain, i - plain);
    out += with;
    // The loop adds one itself, so only the LF of a CR LF pair is skipped here.
    i += used - 1;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string UnescapeField(const std::string& text) {
  if (text.empty()) return text;
  // One pass from the left: a "%25" is consumed whole, so "%252C" gives "%2C" and never a comma.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string_view rest(text.data() + i, text.size() - i);
    // "%0D" is decoded only as part of this pair, since escaping never writes it alone. Sequences
    // that match no branch, lower-case ones included, are copied literally.
    if (rest.starts_with("%0D%0A")) {
      out += "\r\n";
      i += 6;
    } else if (rest.starts_with("%0A")) {
      out += '\n';
      i += 3;
    } else if (rest.starts_with("%2C")) {
      out += ',';
      i += 3;
    } else if (rest.starts_with("%3B")) {
      out += ';';
      i += 3;
    } else if (rest.starts_with("%3A")) {
      out += ':';
      i += 3;
    } else if (rest.starts_with("%25")) {
      out += '%';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string ExtractToken(std::string& text, std::string_view separator) {
  // An empty separator would match at position 0 and remove nothing, so a loop cutting until the
  // text is empty would never end; it counts as not found instead.
  size_t pos = separator.empty() ? std::string::npos : text.find(separator);
  if (pos == std::string::npos) return std::exchange(text, std::string());
  std::string token = text.substr(0, pos);
  text.erase(0, pos + separator.size());
  return token;
}

int IntegerValue(std::string_view text) {
  return LeadingNumber<int>(text);
}

std::int64_t Int64Value(std::string_view text) {
  return LeadingNumber<std::int64_t>(text);
}

std::int64_t JoinMsgId(LONG high, DWORD low) {
  // The halves are joined as unsigned bits, so the low half never carries a sign upwards: high 1
  // and low 2 give 4294967298, high -1 and low 5 give -4294967291.
  std::uint64_t bits = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return static_cast<std::int64_t>(bits);
}

void SplitMsgId(std::int64_t value, LONG* high, DWORD* low) {
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  *high = static_cast<LONG>(static_cast<DWORD>(bits >> 32));
  *low = static_cast<DWORD>(bits & 0xffffffffu);
}

std::string KeepOnOneLine(const std::string& text) {
  std::string out;
  AppendOnOneLine(out, text);
  return out;
}

void AppendOnOneLine(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.append(text.data() + plain, i - plain);
    // A percent sign is left alone, so this cannot be undone: a literal "%0A" and a real LF come
    // out the same.
    out += text[i] == '\r' ? "%0D" : "%0A";
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

bool IsRequestGuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

std::string RequestGuidText(const GUID& guid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The text starts as all dashes, so stepping `at` past a position leaves the separator in place.
  std::string text(36, '-');
  size_t at = 0;
  // Writes the highest digit first and keeps leading zeros: 0x1A with four digits becomes "001A".
  const auto put = [&](unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      text[at++] = kDigits[(value >> shift) & 0xF];
  };
  put(guid.Data1, 8);
  ++at;
  put(guid.Data2, 4);
  ++at;
  put(guid.Data3, 4);
  ++at;
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  ++at;
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  return text;
}

std::string NewRequestGuidText() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  return RequestGuidText(guid);
}

std::string MaskSecret(std::string_view secret) {
  return std::string(secret.size(), '*');
}

}  // namespace clientcore

namespace clientcore {

int HttpStatusOf(std::string_view text) {
  // Cutting at the first line end keeps a space in a later header from passing as the second one.
  // "HTTP/1.1 200 OK" gives 200, and "HTTP/1.1 200" gives -1.
  text = text.substr(0, text.find("\r\n"));
  size_t first = text.find(' ');
  if (first == std::string_view::npos) return -1;
  size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return -1;
  return IntegerValue(text.substr(first + 1, second - first - 1));
}

std::string_view KeywordWithoutVersion(std::string_view keyword) {
  // The last two characters are dropped without checking that they are digits.
  return keyword.size() >= 2 ? keyword.substr(0, keyword.size() - 2) : std::string_view();
}

// Both the token and the remaining text point into the caller's buffer, which must outlive them
// and stay unchanged.
std::string_view CutToken(std::string_view& text, std::string_view separator) {
  size_t pos = separator.empty() ? std::string_view::npos : text.find(separator);
  if (pos == std::string_view::npos) {
    std::string_view all = text;
    text = {};
    return all;
  }
  std::string_view token = text.substr(0, pos);
  text.remove_prefix(pos + separator.size());
  return token;
}

}  // namespace clientcore
