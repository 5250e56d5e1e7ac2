// The "envelope" document of a message: the writer (GetXml) and the reader (Construct).
//
// Every new node is inserted at child position 1 of its parent, so a parent's first child stays
// first and each later one becomes its second child; readers find elements by name.
#include <cstdlib>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/Utils/XmlText.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"
#include "platform/base/errors.h"

namespace {

constexpr const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?><envelope></envelope>";

// Values go in without the control characters XML cannot carry.
void Put(CXmlNodeWrapper& node, const char* name, const std::string& value) {
  node.SetValue(name, ReplaceXmlControlChars(value));
}

void PutEscaped(CXmlNodeWrapper& node, const char* name, const std::string& value) {
  Put(node, name, envelope::Escape(value));
}

void PutDate(CXmlNodeWrapper& node, const CSmartTime& time) {
  const FILETIME ft = time.GetFileTime();
  Put(node, "datestring", time.GetTimeStamp(false));
  node.SetLongValue("datehigh", static_cast<LONG>(ft.dwHighDateTime));
  node.SetLongValue("datelow", static_cast<LONG>(ft.dwLowDateTime));
}

// A decimal number: leading blanks, a sign and the leading digits count, the rest is ignored,
// no digits give 0. The low 32 bits are kept, so "-1" and "4294967295" both read as all ones.
int ReadNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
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

HRESULT CKrMessage::GetXml(std::string& xml, const std::string& path) const {
  try {
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML(kTemplate)) return E_FAIL;
    CXmlNodeWrapper root(doc.AsNode(), TRUE);
    if (!root.IsValid()) return E_FAIL;

    CXmlNodeWrapper header(root.InsertNode(1, "header", NODE_ELEMENT), TRUE);
    {
      CXmlNodeWrapper msgid(header.InsertNode(1, "msgid", NODE_ELEMENT), TRUE);
      PutEscaped(msgid, "guid", m_guid);
      msgid.SetLongValue("high", m_msgIdHigh);
      msgid.SetLongValue("low", m_msgIdLow);
      Put(msgid, "entryid", m_entryId);
      Put(msgid, "parententryid", m_parentEntryId);
      Put(msgid, "globalid", m_globalId);
    }
    {
      CXmlNodeWrapper senddate(header.InsertNode(1, "senddate", NODE_ELEMENT), TRUE);
      PutDate(senddate, m_sendDate);
      senddate.SetLongValue("Scheduled", m_scheduled);
    }
    {
      CXmlNodeWrapper createdate(header.InsertNode(1, "createdate", NODE_ELEMENT), TRUE);
      PutDate(createdate, m_createDate);
    }
    {
      CXmlNodeWrapper flags(header.InsertNode(1, "flags", NODE_ELEMENT), TRUE);
      flags.SetLongValue("mode", m_mode);
      flags.SetLongValue("dcsflash", m_dcsflash);
      flags.SetLongValue("dcsdeliverynotif", m_dcsdeliverynotif);
      flags.SetLongValue("nStatus", m_nStatus);
      flags.SetLongValue("nMessageType", m_nMessageType);
      Put(flags, "ErrorText", m_errorText);
      flags.SetLongValue("isNewMessage", m_isNewMessage);
    }
    {
      CXmlNodeWrapper status(header.InsertNode(1, "status", NODE_ELEMENT), TRUE);
      PutEscaped(status, "text", m_statusText);
      PutEscaped(status, "label", m_statusLabel);
      PutEscaped(status, "msgstatus", m_msgstatus);
    }
    {
      CXmlNodeWrapper account(header.InsertNode(1, "account", NODE_ELEMENT), TRUE);
      PutEscaped(account, "id", m_accountId);
    }

    CXmlNodeWrapper body(root.InsertNode(1, "body", NODE_ELEMENT), TRUE);
    if (IsMms()) {
      CXmlNodeWrapper section(body.InsertNode(1, "", NODE_CDATA_SECTION), TRUE);
      section.SetNodeValue(ReplaceXmlControlChars(envelope::Escape(m_text)));
    } else {
      CXmlNodeWrapper message(body.InsertNode(1, "message", NODE_ELEMENT), TRUE);
      Put(message, "text", envelope::Wrap(m_text));
    }
    {
      CXmlNodeWrapper sender(body.InsertNode(1, "sender", NODE_ELEMENT), TRUE);
      PutEscaped(sender, "msisdn", m_senderMsisdn);
    }
    CXmlNodeWrapper recipients(body.InsertNode(1, "recipients", NODE_ELEMENT), TRUE);
    // Recipients are appended, so the document holds them in list order and a message read
    // back (from the cache, say) keeps its order however often it goes round. Readers take the
    // elements in document order, so older documents still read as they always did.
    int written = 0;
    auto writeList = [&recipients, &written](const CMsgRecipientList& list, const char* name) {
      for (const auto& recipient : list) {
        CXmlNodeWrapper to(recipients.InsertNode(written++, name, NODE_ELEMENT), TRUE);
        PutEscaped(to, "name", recipient->GetName());
        PutEscaped(to, "msisdn", recipient->GetMsisdn());
        PutEscaped(to, "number", recipient->GetNumber());
        PutEscaped(to, "statusLabel", recipient->GetStatusLabel());
        PutEscaped(to, "statusText", recipient->GetStatusText());
      }
    };
    writeList(m_toList, "to");
    // Cc and bcc recipients are written whenever there are any, so a message that has them does
    // not lose them on its way through the envelope or the cache.
    writeList(m_ccList, "cc");
    writeList(m_bccList, "bcc");

    std::string text = doc.GetXML();
    xml = std::move(text);
    if (!path.empty() && !doc.Save(path)) return E_FAIL;
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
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
            // The writer escapes these texts; reading undoes it, so a name with an apostrophe
            // comes back as it was typed.
            const std::string label = envelope::Unwrap(child.GetValue("statusLabel"));
            if (!label.empty() && label[0] == 'F') m_resultCode = 6;
            AddRecipient(new CMsgRecipient(envelope::Unwrap(child.GetValue("name")),
                                           envelope::Unwrap(child.GetValue("number")),
                                           envelope::Unwrap(child.GetValue("msisdn")), list,
                                           envelope::Unwrap(child.GetValue("statusText")), label),
                         list);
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
