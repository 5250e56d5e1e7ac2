// The SMS view's counting and originator rules, kept apart from the window so that the status
// bar, the part totals and the checks before sending all count the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace sms_rules {

// A stored length of 0 means the standard single SMS of 160 characters; a divisor of 0 would
// otherwise cut every body to nothing and break every part count.
inline constexpr int kStandardSmsLength = 160;
int EffectiveLength(DWORD stored);

// The lengths one SMS and one part of a concatenated SMS may have, and how long texts are split.
struct SmsLengths {
  int message = kStandardSmsLength;
  int concat = 153;
  int splitUpType = 0;
};

// The settings MessageLength (160), ConcatMessageLength (153) and SplitUpType (0), with the
// 0-counts-as-160 rule applied to both lengths.
SmsLengths ReadSmsLengths();

// Characters of a body as the network counts them: a line break (CR LF) is one character.
int CountedLength(const std::string& body);

// SMS parts one recipient receives for a body of `chars` characters (an empty body is one SMS).
int PartsPerRecipient(const SmsLengths& lengths, int chars);

// The number of non-empty ";"-separated items of a numbers text.
int CountNumbers(const std::string& numbers);

// The To text as the user means it: without surrounding blanks and trailing ";" separators.
std::string TrimRecipientText(const std::string& text);
// Whether the To field holds other recipients than the text loaded from the item.
bool RecipientTextChanged(const std::string& field, const std::string& loaded);

// The originator kinds, in the order the From combo lists them.
enum class OriginatorKind { kMobile, kNoReply, kReplyToInbox };

struct Originators {
  std::string mobile;  // MsisdnOriginator
  std::string text;    // TextOriginator
  std::string reply;   // ReplyOriginator
};
Originators ReadOriginators();

struct OriginatorLabels {
  std::string mobile = "(Reply To Mobile)";
  std::string noReply = "(No Reply)";
  std::string replyToInbox = "(Reply To Inbox)";
};

struct OriginatorEntry {
  OriginatorKind kind;
  std::string text;  // value, a blank and the kind's label
};

// The From combo's entries: mobile, no reply, reply to inbox, each only when its value is set.
std::vector<OriginatorEntry> BuildOriginatorEntries(const Originators& values,
                                                    const OriginatorLabels& labels);

// AccDefOriginator is the position in the account page's own list of set originators, built
// mobile, reply to inbox, no reply. The entry of the combo it names: 10 the first entry, a
// position past that list the last; -1 when the combo is empty.
int DefaultOriginatorIndex(const std::vector<OriginatorEntry>& entries, const Originators& values,
                           DWORD accDefOriginator);

// The keyword the engine reads for a kind: "MSISDNORIGINATOR", "TEXTORIGINATOR",
// "REPLYORIGINATOR".
const char* OriginatorKeyword(OriginatorKind kind);

// The originator for the From field's text: a label names its kind, any other text is a typed
// text originator. An empty text takes the account's default kind (mobile when the combo has
// no entries, or when the message is scheduled).
std::string OriginatorFromText(const std::string& fromText, const OriginatorLabels& labels,
                               const Originators& values, DWORD accDefOriginator, bool scheduled);

// A number in international form, relative to the own number, whatever ConvertToMsisdn says;
// empty when the text is no phone number.
std::string InternationalNumber(const std::string& number, const std::string& ownNumber);

// The first of the ";"-separated numbers whose international form does not begin with the
// allowed prefix (a "+" is put in front of a prefix without one); -1 when all begin with it.
int FirstInternationalRecipient(const std::string& numbers, std::string prefix,
                                const std::string& ownNumber);

}  // namespace sms_rules
