// The envelope writer as it was first built, through the XML DOM: every new node inserted at
// child position 1 of its parent, attributes set one by one, the document serialised by the XML
// layer. The direct writer is held to it byte for byte.
#include "common/shared/KrMessage/tests/envelope_dom_writer.h"

#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/Utils/XmlText.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"

namespace {

constexpr const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?><envelope></envelope>";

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

}  // namespace

HRESULT DomWrittenMessage::GetXmlThroughDom(std::string& xml) const {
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
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
}
