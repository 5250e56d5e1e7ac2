// The "envelope" document of a message: the writer (GetXml) and the reader (Construct).
//
// The document was first built as a DOM, every new node inserted at child position 1 of its
// parent: a parent's first child stays first and each later one becomes its second child. The
// writer now renders that same text directly, byte for byte: the header holds msgid, account,
// status, flags, createdate, senddate; the body the message (or the MMS CDATA section),
// recipients, sender. Attributes keep the order they were set in. The text is windows-1252, in
// which every byte stands for a character (the five unassigned ones for the C1 controls of the
// same value) that the document's encoding holds, so every byte goes out as it is.
//
// The reader takes a document in exactly that form without the DOM (a message file and every
// envelope handed to the engine are in it) and leaves anything else to the DOM reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/EnvelopeReader.h"
#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/Utils/XmlText.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"
#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/xml/document.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n";

// An attribute as the DOM serialiser writes it: markup characters and the line end and tab
// characters as references, the control characters XML cannot carry replaced by '?'.
void Put(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  size_t from = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    std::string_view with;
    switch (c) {
      case '<':
        with = "&lt;";
        break;
      case '>':
        with = "&gt;";
        break;
      case '&':
        with = "&amp;";
        break;
      case '"':
        with = "&quot;";
        break;
      case '\t':
        with = "&#9;";
        break;
      case '\n':
        with = "&#10;";
        break;
      case '\r':
        with = "&#13;";
        break;
      default:
        if (c >= 0x20) continue;
        with = "?";
        break;
    }
    out.append(value, from, i - from);
    out += with;
    from = i + 1;
  }
  out.append(value, from, std::string_view::npos);
  out += '"';
}

void PutEscaped(std::string& out, std::string_view name, const std::string& value) {
  Put(out, name, envelope::Escape(value));
}

void PutNumber(std::string& out, std::string_view name, LONG value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Put(out, name, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void PutDate(std::string& out, const CSmartTime& time) {
  const FILETIME ft = time.GetFileTime();
  Put(out, "datestring", time.GetTimeStamp(false));
  PutNumber(out, "datehigh", static_cast<LONG>(ft.dwHighDateTime));
  PutNumber(out, "datelow", static_cast<LONG>(ft.dwLowDateTime));
}

// A CDATA section as the DOM serialiser writes it: the text raw (control characters replaced),
// split after "]]" wherever "]]>" occurs, since a section cannot hold its own end marker.
void PutCData(std::string& out, const std::string& value) {
  const std::string text = ReplaceXmlControlChars(value);
  if (text.empty()) {
    out += "<![CDATA[]]>";
    return;
  }
  size_t from = 0;
  for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", end + 2)) {
    out += "<![CDATA[";
    out.append(text, from, end + 2 - from);
    out += "]]>";
    from = end + 2;
  }
  out += "<![CDATA[";
  out.append(text, from, std::string::npos);
  out += "]]>";
}

void PutRecipients(std::string& out, const CMsgRecipientList& list, std::string_view open) {
  for (const auto& recipient : list) {
    out += open;
    PutEscaped(out, "name", recipient->GetName());
    PutEscaped(out, "msisdn", recipient->GetMsisdn());
    PutEscaped(out, "number", recipient->GetNumber());
    PutEscaped(out, "statusLabel", recipient->GetStatusLabel());
    PutEscaped(out, "statusText", recipient->GetStatusText());
    out += "/>";
  }
}

// A decimal number: leading blanks, a sign and the leading digits count, the rest is ignored,
// no digits give 0. The low 32 bits are kept, so "-1" and "4294967295" both read as all ones.
int ReadNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

FILETIME ReadDate(const envelope::CanonicalDate& date) {
  return FILETIME{static_cast<DWORD>(ReadNumber(date.datelow)),
                  static_cast<DWORD>(ReadNumber(date.datehigh))};
}

FILETIME ReadDate(CXmlNodeWrapper& node) {
  return FILETIME{static_cast<DWORD>(ReadNumber(node.GetValue("datelow"))),
                  static_cast<DWORD>(ReadNumber(node.GetValue("datehigh")))};
}

int ListOfElement(const std::string& name) {
  if (name == "to") return RECIPIENTS_TO;
  if (name == "cc") return RECIPIENTS_CC;
  if (name == "bcc") return RECIPIENTS_BCC;
  return -1;
}

}  // namespace

void CKrMessage::AddRecipientRead(const std::string& name, const std::string& number,
                                  const std::string& msisdn, int list,
                                  const std::string& statusText, const std::string& statusLabel) {
  // The writer escapes these texts; reading undoes it, so a name with an apostrophe comes back as
  // it was typed.
  const std::string label = envelope::Unwrap(statusLabel);
  if (!label.empty() && label[0] == 'F') m_resultCode = 6;
  AddRecipient(
      new CMsgRecipient(envelope::Unwrap(name), envelope::Unwrap(number), envelope::Unwrap(msisdn),
                        list, envelope::Unwrap(statusText), label),
      list);
}

HRESULT CKrMessage::GetXml(std::string& xml, const std::string& path) const {
  try {
    std::string text;
    text.reserve(1024 + m_text.size() + m_text.size() / 4);
    text += kDeclaration;
    text += "<envelope><header><msgid";
    PutEscaped(text, "guid", m_guid);
    PutNumber(text, "high", m_msgIdHigh);
    PutNumber(text, "low", m_msgIdLow);
    Put(text, "entryid", m_entryId);
    Put(text, "parententryid", m_parentEntryId);
    Put(text, "globalid", m_globalId);
    text += "/><account";
    PutEscaped(text, "id", m_accountId);
    text += "/><status";
    PutEscaped(text, "text", m_statusText);
    PutEscaped(text, "label", m_statusLabel);
    PutEscaped(text, "msgstatus", m_msgstatus);
    text += "/><flags";
    PutNumber(text, "mode", m_mode);
    PutNumber(text, "dcsflash", m_dcsflash);
    PutNumber(text, "dcsdeliverynotif", m_dcsdeliverynotif);
    PutNumber(text, "nStatus", m_nStatus);
    PutNumber(text, "nMessageType", m_nMessageType);
    Put(text, "ErrorText", m_errorText);
    PutNumber(text, "isNewMessage", m_isNewMessage);
    text += "/><createdate";
    PutDate(text, m_createDate);
    text += "/><senddate";
    PutDate(text, m_sendDate);
    PutNumber(text, "Scheduled", m_scheduled);
    text += "/></header><body>";
    if (IsMms()) {
      PutCData(text, envelope::Escape(m_text));
    } else {
      text += "<message";
      Put(text, "text", envelope::Wrap(m_text));
      text += "/>";
    }
    // Recipients in list order, so a message read back (from the cache, say) keeps its order
    // however often it goes round. Cc and bcc recipients are written whenever there are any, so a
    // message that has them does not lose them on its way through the envelope or the cache.
    text += "<recipients";
    if (m_toList.empty() && m_ccList.empty() && m_bccList.empty()) {
      text += "/>";
    } else {
      text += '>';
      PutRecipients(text, m_toList, "<to");
      PutRecipients(text, m_ccList, "<cc");
      PutRecipients(text, m_bccList, "<bcc");
      text += "</recipients>";
    }
    text += "<sender";
    PutEscaped(text, "msisdn", m_senderMsisdn);
    text += "/></body></envelope>\r\n";

    xml = std::move(text);
    if (!path.empty() &&
        platform::xml::SaveBytesReplacing(platform::Cp1252ToUtf8(path), xml) != S_OK)
      return E_FAIL;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

std::string CKrMessage::GetXmlText() const {
  std::string xml;
  if (FAILED(GetXml(xml))) return std::string();
  return xml;
}

HRESULT CKrMessage::Construct(const std::string& xml) {
  try {
    if (ConstructCanonical(xml)) return S_OK;
  } catch (...) {
    // Out of memory half way: the general reader starts again from the text.
  }
  return ConstructThroughDom(xml);
}

bool CKrMessage::ConstructCanonical(const std::string& xml) {
  envelope::CanonicalEnvelope doc;
  if (!envelope::ReadCanonical(xml, doc)) return false;
  // The writer puts an MMS text in a CDATA section and any other in the message element; a
  // document mixing them up is read by the general reader, whatever it makes of it.
  if ((ReadNumber(doc.nMessageType) == kMessageTypeMms) != doc.cdata) return false;

  // What ConstructThroughDom does for this document, field by field.
  Clear();
  m_guid = envelope::Unwrap(doc.guid);
  m_entryId = std::move(doc.entryid);
  m_parentEntryId = std::move(doc.parententryid);
  m_globalId = std::move(doc.globalid);
  m_msgIdHigh = ReadNumber(doc.high);
  m_msgIdLow = ReadNumber(doc.low);
  m_sendDate.SetFileTime(ReadDate(doc.senddate));
  m_scheduled = ReadNumber(doc.scheduled);
  m_createDate.SetFileTime(ReadDate(doc.createdate));
  m_mode = ReadNumber(doc.mode);
  m_dcsflash = ReadNumber(doc.dcsflash);
  m_dcsdeliverynotif = ReadNumber(doc.dcsdeliverynotif);
  m_nStatus = ReadNumber(doc.nStatus);
  m_nMessageType = ReadNumber(doc.nMessageType);
  m_isNewMessage = ReadNumber(doc.isNewMessage);
  m_errorText = std::move(doc.errorText);
  m_accountId = envelope::Unwrap(doc.accountId);
  m_statusText = envelope::Unwrap(doc.statusText);
  m_statusLabel = envelope::Unwrap(doc.statusLabel);
  m_msgstatus = envelope::Unwrap(doc.msgstatus);
  m_senderMsisdn = envelope::Unwrap(doc.senderMsisdn);
  m_text = envelope::Unwrap(doc.text);
  for (const envelope::CanonicalRecipient& recipient : doc.recipients)
    AddRecipientRead(recipient.name, recipient.number, recipient.msisdn, recipient.list,
                     recipient.statusText, recipient.statusLabel);
  return true;
}

HRESULT CKrMessage::ConstructThroughDom(const std::string& xml) {
  try {
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML(xml)) {
      IXMLDOMDocumentPtr dom;
      doc.GetInterface(dom);
      if (!dom) {
        KrTraceRecord record = KR_TRACE_RECORD(3, "CKrMessage::Construct");
        WriteTrace(&record, "LastError: %d, Xml failed to be parsed",
                   static_cast<int>(GetLastError()));
      }
      return E_FAIL;
    }
    Clear();
    CXmlNodeWrapper root(doc.AsNode(), TRUE);

    CXmlNodeWrapper header(root.FindNode("header"), TRUE);
    if (header.IsValid()) {
      CXmlNodeWrapper msgid(header.FindNode("msgid"), TRUE);
      if (msgid.IsValid()) {
        // Written escaped, so unescaped on the way in: a value keeps its text through a round trip.
        m_guid = envelope::Unwrap(msgid.GetValue("guid"));
        m_entryId = msgid.GetValue("entryid");
        m_parentEntryId = msgid.GetValue("parententryid");
        m_globalId = msgid.GetValue("globalid");
        m_msgIdHigh = ReadNumber(msgid.GetValue("high"));
        m_msgIdLow = ReadNumber(msgid.GetValue("low"));
      }
      CXmlNodeWrapper senddate(header.FindNode("senddate"), TRUE);
      if (senddate.IsValid()) {
        m_sendDate.SetFileTime(ReadDate(senddate));
        m_scheduled = ReadNumber(senddate.GetValue("Scheduled"));
      }
      CXmlNodeWrapper createdate(header.FindNode("createdate"), TRUE);
      if (createdate.IsValid()) m_createDate.SetFileTime(ReadDate(createdate));
      CXmlNodeWrapper flags(header.FindNode("flags"), TRUE);
      if (flags.IsValid()) {
        m_mode = ReadNumber(flags.GetValue("mode"));
        m_dcsflash = ReadNumber(flags.GetValue("dcsflash"));
        m_dcsdeliverynotif = ReadNumber(flags.GetValue("dcsdeliverynotif"));
        m_nStatus = ReadNumber(flags.GetValue("nStatus"));
        m_nMessageType = ReadNumber(flags.GetValue("nMessageType"));
        m_isNewMessage = ReadNumber(flags.GetValue("isNewMessage"));
        m_errorText = flags.GetValue("ErrorText");
      }
      CXmlNodeWrapper account(header.FindNode("account"), TRUE);
      if (account.IsValid()) m_accountId = envelope::Unwrap(account.GetValue("id"));
      CXmlNodeWrapper status(header.FindNode("status"), TRUE);
      if (status.IsValid()) {
        m_statusText = envelope::Unwrap(status.GetValue("text"));
        m_statusLabel = envelope::Unwrap(status.GetValue("label"));
        m_msgstatus = envelope::Unwrap(status.GetValue("msgstatus"));
      }
    }

    CXmlNodeWrapper body(root.FindNode("body"), TRUE);
    if (body.IsValid()) {
      CXmlNodeWrapper sender(body.FindNode("sender"), TRUE);
      if (sender.IsValid()) m_senderMsisdn = envelope::Unwrap(sender.GetValue("msisdn"));
      CXmlNodeWrapper message(body.FindNode("message"), TRUE);
      if (IsMms()) {
        m_text = envelope::Unwrap(message.IsValid() ? message.GetCDataText() : body.GetCDataText());
      } else if (message.IsValid()) {
        m_text = envelope::Unwrap(message.GetValue("text"));
      }
      CXmlNodeWrapper recipients(body.FindNode("recipients"), TRUE);
      if (recipients.IsValid()) {
        CXmlNodeWrapper child(recipients.GetNode(0), TRUE);
        while (child.IsValid()) {
          const int list = ListOfElement(child.GetName());
          if (list >= 0) {
            AddRecipientRead(child.GetValue("name"), child.GetValue("number"),
                             child.GetValue("msisdn"), list, child.GetValue("statusText"),
                             child.GetValue("statusLabel"));
          }
          child.SetNode(child.GetNextSibling());
        }
      }
    }
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    KrTraceRecord record = KR_TRACE_RECORD(5, "CKrMessage::Construct");
    WriteTrace(&record, "Ooops, LastError: %d", static_cast<int>(GetLastError()));
    return E_FAIL;
  }
}
