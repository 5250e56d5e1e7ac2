// Reads an envelope document that is exactly in the form the envelope writer makes, without a
// DOM: the declaration line, the elements in the writer's order with the writer's attributes in
// its order, attribute values using only the references the writer emits, and the MMS text as
// one CDATA section. Anything else (another declaration, comments, whitespace between elements,
// other references, unknown or missing elements or attributes...) is not read, so the caller
// can hand it to the general XML reader: a document this reader takes is well-formed XML and
// gives the values the general reader would give.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace envelope {

// The attribute values as the document holds them (references resolved, nothing unescaped).
struct CanonicalRecipient {
  int list = 0;  // 0 to, 1 cc, 2 bcc
  std::string name;
  std::string msisdn;
  std::string number;
  std::string statusLabel;
  std::string statusText;
};

struct CanonicalDate {
  std::string datestring;
  std::string datehigh;
  std::string datelow;
};

struct CanonicalEnvelope {
  std::string guid, high, low, entryid, parententryid, globalid;
  std::string accountId;
  std::string statusText, statusLabel, msgstatus;
  std::string mode, dcsflash, dcsdeliverynotif, nStatus, nMessageType, errorText, isNewMessage;
  CanonicalDate createdate;
  CanonicalDate senddate;
  std::string scheduled;
  // The body holds either a message element with its text attribute or a CDATA section (line
  // ends read as LF, as XML reads them).
  bool cdata = false;
  std::string text;
  std::vector<CanonicalRecipient> recipients;
  std::string senderMsisdn;
};

// True, with `out` filled, only for a document in the writer's exact form.
bool ReadCanonical(std::string_view xml, CanonicalEnvelope& out);

}  // namespace envelope
