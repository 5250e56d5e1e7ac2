/*
 * Compiles a mask text into a row of letters with length bounds and uses them to check a written
 * number and rebuild it in international form. Compile has to succeed before a mask is used for
 * conversion. Match is the shared core: it strips prefixes from a copy of the number, letter by
 * letter, and reports through flags what it met. ToMsisdn and ToNumber put the result together
 * from the stripped rest and these flags, and ToMsisdn borrows the caller's area code when the
 * mask has none.
 */
#include "countrycodes/KrNumberMask.h"

#include <cstdio>

namespace {

// Bounds beyond any written phone number; larger ones are refused so the length sums stay exact.
constexpr uint32_t kLargestBound = 255;

// The prefixes are a few characters: compared in place, without a library call.
bool BeginsWith(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

bool BeginsWith(const std::string& text, char first) {
  return !text.empty() && text[0] == first;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

KrNumberMask::~KrNumberMask() {
  // Unlink the chain one mask at a time, so a long chain never deepens the stack.
  std::unique_ptr<KrNumberMask> next = std::move(m_next);
  while (next) next = std::move(next->m_next);
}

void KrNumberMask::Reset() {
  std::unique_ptr<KrNumberMask> next = std::move(m_next);
  while (next) next = std::move(next->m_next);
  m_minLength = m_maxLength = m_cspLength = 0;
  m_areaMin = m_areaMax = m_subscriberMin = m_subscriberMax = 0;
  m_idd.clear();
  m_ndd.clear();
  m_callingCode.clear();
  m_letters.clear();
}

// Spaces are dropped first, then digits are gathered until a non-digit ends each bound; any
// non-digit serves as separator or end. "A(2-4)S(6-6)" gives 2 and 4 and stops at the first ")",
// so the rest of the mask does no harm. In the single form reading starts at the second bound:
// "P(2)" gives 0 and 2. The outputs are written only after both bounds are complete.
bool KrNumberMask::ParseBounds(const std::string& text, uint32_t& minimum, uint32_t& maximum,
                               bool single, std::string& reason) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  size_t open = compact.find('(');
  if (open == std::string::npos) {
    reason = "\"(\" expected";
    return false;
  }
  if (open + 1 == compact.size()) {
    reason = "Format error";
    return false;
  }
  uint32_t bounds[2] = {0, 0};
  bool has_digit[2] = {false, false};
  int current = single ? 1 : 0;
  bool ended = false;
  for (size_t i = open + 1; i < compact.size() && !ended; ++i) {
    char c = compact[i];
    if (IsDigit(c)) {
      bounds[current] = bounds[current] * 10 + static_cast<uint32_t>(c - '0');
      has_digit[current] = true;
      // Tested after each digit, so the value never passes 2559 (255 * 10 + 9) and cannot wrap,
      // however many digits follow.
      if (bounds[current] > kLargestBound) {
        reason = "Invalid bounds";
        return false;
      }
      continue;
    }
    if (!has_digit[current]) {
      reason = "Limit expected";
      return false;
    }
    if (current == 0) {
      current = 1;  // the separator between the two bounds
    } else {
      ended = true;
    }
  }
  if (!ended) {
    reason = "Format error";
    return false;
  }
  minimum = single ? 0 : bounds[0];
  maximum = bounds[1];
  if (maximum < minimum) {
    reason = "Invalid bounds";
    return false;
  }
  return true;
}

bool KrNumberMask::Compile(const std::string& mask, const std::string& idd, const std::string& ndd,
                           const std::string& calling_code, std::string& error) {
  // Reset also drops the chained masks, so SetNext must come after Compile.
  Reset();
  m_idd = idd;
  m_ndd = ndd;
  m_callingCode = calling_code;
  std::string reason;
  size_t i = 0;
  while (i < mask.size() && reason.empty()) {
    char letter = mask[i];
    switch (letter) {
      case 'I':
        m_letters.push_back('I');
        // The shortest international prefix is a single "+", the longest the IDD itself.
        m_minLength += 1;
        m_maxLength += static_cast<uint32_t>(m_idd.size());
        ++i;
        break;
      case 'N':
        m_letters.push_back('N');
        m_minLength += static_cast<uint32_t>(m_ndd.size());
        m_maxLength += static_cast<uint32_t>(m_ndd.size());
        ++i;
        break;
      case 'C':
        m_letters.push_back('C');
        // The calling code in a number may be a foreign one, so one to three digits are allowed
        // for, whatever the length of the country's own code.
        m_minLength += 1;
        m_maxLength += 3;
        ++i;
        break;
      case 'P':
      case 'A':
      case 'S': {
        m_letters.push_back(letter);
        uint32_t low = 0;
        uint32_t high = 0;
        // On failure this break leaves only the switch; the reason now set ends the loop, with i
        // still at the letter.
        if (!ParseBounds(mask.substr(i), low, high, letter == 'P', reason)) break;
        size_t close = mask.find(')', i);
        if (close == std::string::npos) {
          reason = letter == 'P'   ? "CSP syntax error"
                   : letter == 'A' ? "Area code syntax error"
                                   : "Subscriber number syntax error";
          break;
        }
        if (letter == 'P') {
          m_cspLength = high;
          m_minLength += high;
          m_maxLength += high;
        } else if (letter == 'A') {
          m_areaMin = low;
          m_areaMax = high;
          // The sums cover the number as written, prefixes included: with NDD "0", "NA(1-3)S(6-8)"
          // accepts 8 (1+1+6) to 12 (1+3+8) characters.
          m_minLength += low;
          m_maxLength += high;
        } else {
          m_subscriberMin = low;
          m_subscriberMax = high;
          m_minLength += low;
          m_maxLength += high;
        }
        i = close + 1;
        break;
      }
      default:
        reason = "Unexpected character found";
        break;
    }
  }
  if (!reason.empty()) {
    error = "Invalid mask. " + reason;
    return false;
  }
  return true;
}

// Walks the letters in mask order, each step consuming its prefix from the front of work, while A
// and S only add to the length expected at the end. Example with calling code 46, IDD "00" and
// mask "ICA(1-3)S(5-8)": "+46812345678" loses "+" and then "46", and the 9 digits left lie within
// 6 to 11.
bool KrNumberMask::Match(const std::string& number, const KrCallingCodes& codes, std::string& work,
                         std::string& reason, bool& has_area, bool& foreign_code,
                         bool& own_code) const {
  has_area = foreign_code = own_code = false;
  // A mask without letters accepts any number and leaves work as the caller passed it.
  if (m_letters.empty()) return true;
  if (number.size() < m_minLength) {
    reason = "Number is to short";
    return false;
  }
  if (number.size() > m_maxLength) {
    reason = "Number is to long";
    return false;
  }
  work = number;
  size_t expected_min = 0;
  size_t expected_max = 0;
  // Clears work so that a refused number never leaves a half-stripped text behind.
  auto reject = [&](const char* message) {
    reason = message;
    work.clear();
    return false;
  };
  if (m_letters[0] != 'I' && (BeginsWith(work, m_idd) || BeginsWith(work, '+'))) {
    return reject("Unexpected IDD found");
  }
  const bool brazil =
      m_callingCode.size() == 2 && m_callingCode[0] == '5' && m_callingCode[1] == '5';
  for (size_t i = 0; i < m_letters.size(); ++i) {
    char letter = m_letters[i];
    bool next_is_csp = i + 1 < m_letters.size() && m_letters[i + 1] == 'P';
    switch (letter) {
      case 'A':
        expected_min += m_areaMin;
        expected_max += m_areaMax;
        has_area = true;
        break;
      case 'S':
        expected_min += m_subscriberMin;
        expected_max += m_subscriberMax;
        break;
      case 'C': {
        const size_t found = codes.FirstPrefixLength(work);
        if (found == KrCallingCodes::kNone) return reject("Invalid country code");
        // FirstPrefixLength only shows that some listed code starts the number, so the country's
        // own code is tested separately. The own code is removed; a foreign one stays in work, and
        // its length is added to both limits to keep the final check exact.
        if (BeginsWith(work, m_callingCode)) {
          work.erase(0, m_callingCode.size());
          own_code = true;
        } else {
          expected_min += found;
          expected_max += found;
          foreign_code = true;
        }
        break;
      }
      case 'I':
        if (m_idd.size() < m_ndd.size() && BeginsWith(work, m_ndd)) {
          return reject("Found NDD while looking for IDD");
        }
        if (BeginsWith(work, m_idd)) {
          work.erase(0, m_idd.size());
          // For calling code 55 the two spellings need different masks: the IDD only where P
          // follows I, "+" only where it does not.
          if (brazil && !next_is_csp) {
            return reject("00 as IDD in a Brazilian number must be followed by CSP");
          }
        } else if (BeginsWith(work, '+')) {
          work.erase(0, 1);
          if (brazil && next_is_csp) {
            return reject("+ as IDD in a Brazilian number must not be followed by CSP");
          }
        } else {
          return reject("IDD mismatch");
        }
        break;
      case 'N':
        // With NDD "0" and IDD "00", a number starting "00" also starts with the NDD; without this
        // test one zero would be taken off and the other read as part of the number.
        if (m_ndd.size() < m_idd.size() && BeginsWith(work, m_idd)) {
          return reject("Found IDD when looking for NDD");
        }
        if (!BeginsWith(work, m_ndd)) return reject("NDD mismatch");
        work.erase(0, m_ndd.size());
        break;
      case 'P':
        if (work.size() < m_cspLength) return reject("CSP mismatch");
        // The carrier prefix is removed by length alone; which carrier it names is not checked.
        work.erase(0, m_cspLength);
        break;
      default:
        return reject("Internal error. Unrecognized character found in mask");
    }
  }
  // Only possible after the last letter, when the prefixes are gone and a foreign code has been
  // counted.
  if (work.size() > expected_max) {
    return reject("[Country code]+[Area code]+[Subscriber number] is to long");
  }
  if (work.size() < expected_min) {
    return reject("[Country code]+[Area code]+[Subscriber number] is to short");
  }
  return true;
}

// The area code is what remains between the calling code and the last digits, so the subscriber
// length must be fixed. With calling code 46 and S(6-6), "+468123456" becomes "8123456" and then
// "8". The caller's text is changed only on success.
bool KrNumberMask::ExtractAreaCode(std::string& msisdn, std::string& reason) const {
  if (m_letters.find('S') == std::string::npos) {
    reason = "Cannot extraxt area code. Subscriber number not present in mask.";
    return false;
  }
  if (m_subscriberMin != m_subscriberMax) {
    reason = "Cannot extraxt area code. Subscriber number upper and lower limits not equal.";
    return false;
  }
  std::string rest = msisdn;
  bool valid = true;
  if (BeginsWith(rest, '+')) {
    rest.erase(0, 1);
  } else if (BeginsWith(rest, m_idd)) {
    rest.erase(0, m_idd.size());
  } else {
    valid = false;
  }
  if (valid && BeginsWith(rest, m_callingCode)) {
    rest.erase(0, m_callingCode.size());
  } else {
    valid = false;
  }
  // At least one digit must be left over for the area code, hence "<=".
  if (!valid || rest.size() <= m_subscriberMax) {
    reason = "Cannot extraxt area code. Invalid caller Msisdn";
    return false;
  }
  msisdn = rest.substr(0, rest.size() - m_subscriberMax);
  return true;
}

bool KrNumberMask::ToMsisdn(const std::string& number, const std::string& caller_msisdn,
                            const KrCallingCodes& codes, std::string& result,
                            std::string& reason) const {
  bool has_area = false;
  bool foreign_code = false;
  bool own_code = false;
  if (!Match(number, codes, result, reason, has_area, foreign_code, own_code)) return false;
  if (result.size() > 14) {
    result.clear();
    return false;
  }
  // A number dialled locally is taken to lie in the caller's area: with calling code 46 and mask
  // "S(6-6)", "123456" and caller "+468999999" give "8123456" here and "+468123456" at the end.
  if (!has_area) {
    std::string area = caller_msisdn;
    if (!ExtractAreaCode(area, reason)) {
      result.clear();
      return false;
    }
    result.insert(0, area);
  }
  // Match leaves a foreign code in place but has removed the own one, or the number had none.
  if (!foreign_code) result.insert(0, m_callingCode);
  result.insert(0, "+");
  return true;
}

// Numbers with a calling code are rewritten to begin with "+"; a number whose mask has no C step
// is returned exactly as it was written.
bool KrNumberMask::ToNumber(const std::string& number, const KrCallingCodes& codes,
                            std::string& result, std::string& reason) const {
  bool has_area = false;
  bool foreign_code = false;
  bool own_code = false;
  if (!Match(number, codes, result, reason, has_area, foreign_code, own_code)) return false;
  if (own_code) {
    result = "+" + m_callingCode + result;
  } else if (foreign_code) {
    result = "+" + result;
  } else {
    result = number;
  }
  return true;
}

std::string KrNumberMask::Dump() const {
  const char* format =
      "----Begin Mask dump----------------\n"
      "Mask:         %s\nIDD:          %s\nNDD:          %s\nCSP:          (%u)\n"
      "Contry code:   \nArea code:    (%u,%u)\nSubscriber nr:(%u,%u)\n"
      "Min nr len:   %u\nMax nr len:   %u\n----End Mask dump-------------------";
  auto print = [&](char* buffer, size_t size) {
    return std::snprintf(buffer, size, format, m_letters.c_str(), m_idd.c_str(), m_ndd.c_str(),
                         m_cspLength, m_areaMin, m_areaMax, m_subscriberMin, m_subscriberMax,
                         m_minLength, m_maxLength);
  };
  // The first pass only measures; the second needs one character more for the terminator, which
  // the resize then removes.
  int length = print(nullptr, 0);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  print(text.data(), text.size());
  text.resize(static_cast<size_t>(length));
  return text;
}
