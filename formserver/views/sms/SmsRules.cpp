/*
 * Turns settings, body text and ";"-separated numbers into the part counts, originator keywords
 * and prefix results that the view and the submit check share. The Read functions fetch the
 * settings, and the counting and originator functions work on what they are given, so they need no
 * window. Originator entries are built first and the default index is then looked up in them,
 * which requires the same Originators values for both steps. InternationalNumber is the exception:
 * it uses the shared country-code wrapper and may initialize it.
 */
#include "formserver/views/sms/SmsRules.h"

#include "countrycodes/KrCountryCodesWrapper.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"

namespace sms_rules {

int EffectiveLength(DWORD stored) {
  return stored == 0 ? kStandardSmsLength : static_cast<int>(stored);
}

SmsLengths ReadSmsLengths() {
  SmsLengths lengths;
  lengths.message = EffectiveLength(KrSettings::GetMessageLength(kStandardSmsLength));
  lengths.concat = EffectiveLength(KrSettings::GetConcatMessageLength());
  lengths.splitUpType = static_cast<int>(KrSettings::GetSplitUpType());
  return lengths;
}

// Skipping CR makes CR LF count once: "a\r\nb" gives 3.
int CountedLength(const std::string& body) {
  int length = 0;
  for (char c : body)
    if (c != '\r') ++length;
  return length;
}

// With lengths 160 and 153, a text of 307 characters makes 306 / 160 + 1 = 2 parts for split type
// 0, and 306 / 153 + 1 = 3 for other types. Subtracting 1 first keeps an exact fit in one part:
// 160 gives 159 / 160 + 1 = 1.
int PartsPerRecipient(const SmsLengths& lengths, int chars) {
  // Lengths of zero or less fall back to 160, so the divisions below cannot divide by zero even
  // for a structure not filled by ReadSmsLengths.
  const int message = lengths.message > 0 ? lengths.message : kStandardSmsLength;
  const int concat = lengths.concat > 0 ? lengths.concat : kStandardSmsLength;
  if (chars <= 0) return 1;
  if (lengths.splitUpType == 0) return (chars - 1) / message + 1;
  if (chars <= message) return 1;
  return (chars - 1) / concat + 1;
}

// Empty items are skipped: "a;;b;" counts 2. An empty text enters the loop once and counts 0.
int CountNumbers(const std::string& numbers) {
  int count = 0;
  std::size_t start = 0;
  while (start <= numbers.size()) {
    std::size_t end = numbers.find(';', start);
    if (end == std::string::npos) end = numbers.size();
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

// Separators are cut at the end alone: " Ann; ; " becomes "Ann", while a leading ";" stays.
std::string TrimRecipientText(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && (blank(text[end - 1]) || text[end - 1] == ';')) --end;
  return text.substr(begin, end - begin);
}

bool RecipientTextChanged(const std::string& field, const std::string& loaded) {
  const std::string shown = TrimRecipientText(field);
  // A field cleared by the user, or holding just blanks and separators, counts as unchanged.
  return !shown.empty() && shown != TrimRecipientText(loaded);
}

Originators ReadOriginators() {
  return {KrSettings::GetMsisdnOriginator(), KrSettings::GetTextOriginator(),
          KrSettings::GetReplyOriginator()};
}

std::vector<OriginatorEntry> BuildOriginatorEntries(const Originators& values,
                                                    const OriginatorLabels& labels) {
  std::vector<OriginatorEntry> entries;
  if (!values.mobile.empty())
    entries.push_back({OriginatorKind::kMobile, values.mobile + " " + labels.mobile});
  if (!values.text.empty())
    entries.push_back({OriginatorKind::kNoReply, values.text + " " + labels.noReply});
  if (!values.reply.empty())
    entries.push_back({OriginatorKind::kReplyToInbox, values.reply + " " + labels.replyToInbox});
  return entries;
}

// Maps a position on the account page to one in the combo, as the two order the kinds differently.
// With all three set, position 1 is reply to inbox, which is combo index 2, and position 2 is no
// reply, index 1.
int DefaultOriginatorIndex(const std::vector<OriginatorEntry>& entries, const Originators& values,
                           DWORD accDefOriginator) {
  if (entries.empty()) return -1;
  // Needs its own test ahead of the range check, which would turn 10 into the last entry.
  if (accDefOriginator == 10) return 0;
  // The account page lists the set originators in its own order.
  std::vector<OriginatorKind> page;
  if (!values.mobile.empty()) page.push_back(OriginatorKind::kMobile);
  if (!values.reply.empty()) page.push_back(OriginatorKind::kReplyToInbox);
  if (!values.text.empty()) page.push_back(OriginatorKind::kNoReply);
  const int last = static_cast<int>(entries.size()) - 1;
  if (accDefOriginator >= page.size()) return last;
  for (int i = 0; i <= last; ++i)
    if (entries[i].kind == page[accDefOriginator]) return i;
  return last;
}

const char* OriginatorKeyword(OriginatorKind kind) {
  switch (kind) {
    case OriginatorKind::kNoReply:
      return "TEXTORIGINATOR";
    case OriginatorKind::kReplyToInbox:
      return "REPLYORIGINATOR";
    // Mobile leaves the switch and shares the final return, so an unexpected value also yields the
    // mobile keyword.
    case OriginatorKind::kMobile:
      break;
  }
  return "MSISDNORIGINATOR";
}

// A label is searched for anywhere in the text, so "Shop (No Reply)" gives "TEXTORIGINATOR" and
// the part before the label is not used. The labels must match those the combo was built with and
// must not be empty, since an empty one is found in every text.
std::string OriginatorFromText(const std::string& fromText, const OriginatorLabels& labels,
                               const Originators& values, DWORD accDefOriginator, bool scheduled) {
  if (fromText.empty()) {
    if (scheduled) return OriginatorKeyword(OriginatorKind::kMobile);
    const auto entries = BuildOriginatorEntries(values, labels);
    const int index = DefaultOriginatorIndex(entries, values, accDefOriginator);
    return OriginatorKeyword(index < 0 ? OriginatorKind::kMobile : entries[index].kind);
  }
  if (fromText.find(labels.mobile) != std::string::npos)
    return OriginatorKeyword(OriginatorKind::kMobile);
  if (fromText.find(labels.noReply) != std::string::npos)
    return OriginatorKeyword(OriginatorKind::kNoReply);
  if (fromText.find(labels.replyToInbox) != std::string::npos)
    return OriginatorKeyword(OriginatorKind::kReplyToInbox);
  return fromText;
}

std::string InternationalNumber(const std::string& number, const std::string& ownNumber) {
  try {
    KrCountryCodesWrapper& wrapper = KrCountryCodesWrapper::GetInstance();
    // An empty path is taken as not yet initialized, so the country data is set up at the first
    // conversion.
    if (wrapper.GetPath().empty()) wrapper.Initialize(KrSettings::GetAddinKey());
    return wrapper.ConvertToMsisdn(number, "", ownNumber);
  } catch (...) {
    return std::string();
  }
}

// The index counts non-empty items: with prefix "45", "+451;;+462" gives 1 for the second number.
// A text without numbers gives -1, as does an empty prefix.
int FirstInternationalRecipient(const std::string& numbers, std::string prefix,
                                const std::string& ownNumber) {
  if (prefix.empty()) return -1;
  if (prefix[0] != '+') prefix.insert(0, "+");
  int index = 0;
  std::size_t start = 0;
  while (start <= numbers.size()) {
    std::size_t end = numbers.find(';', start);
    if (end == std::string::npos) end = numbers.size();
    if (end > start) {
      const std::string number = numbers.substr(start, end - start);
      std::string international = InternationalNumber(number, ownNumber);
      // A number the library cannot read is compared as it was written.
      if (international.empty()) international = number;
      if (international.compare(0, prefix.size(), prefix) != 0) return index;
      ++index;
    }
    start = end + 1;
  }
  return -1;
}

}  // namespace sms_rules
