// How an item is shown: its form type, whether it may still be edited, the composer frame that
// shows it, replies and forwards as new items in new forms, print, save as and the step to the
// next item.
#include <cstdio>
#include <cstring>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/dialogs/KrInformationWindow.h"
#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/resources/resource.h"
#include "formserver/utils/FormServerUtils.h"
#include "platform/base/filetime.h"
#include "platform/base/global_memory.h"
#include "platform/com/stream.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/print_dc.h"
#include "platform/gdi/text.h"
#include "platform/resources/resources.h"
#include "platform/window/window.h"

namespace {

// Carries out the verbs a viewer asks of a form. DoVerb holds the caller's view context for the
// length of one verb, works out the form type from the item's properties and passes control to
// open, respond, print or save. Opening builds the frame, and a compose item due within 90 seconds
// becomes read-only. Responding fills a new message from this form's values, loads it into a
// second form and sends that form the open verb. Calls that can run other code are bracketed by
// AddRef and Release, because the form may be closed while they run.
constexpr const char kRentText[] = "This space for rent\r\n";
// Nineteen characters plus CR and LF; the terminating zero is not counted.
constexpr ULONG kRentLength = 21;
// A device context draws no line ends: the printed line is the text before its CR LF.
constexpr ULONG kRentPrinted = kRentLength - 2;
// A FILETIME counts units of 100 nanoseconds, so 60 seconds are 600000000 ticks.
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

// Year, month, day, hour and minute without separators, for the log; 9:07 ends the text as 0907.
// Seconds are dropped, so two stamps can look equal although the times differ.
std::string Stamp(const FILETIME& time) {
  SYSTEMTIME st{};
  FileTimeToSystemTime(&time, &st);
  char text[32];
  std::snprintf(text, sizeof text, "%.4d%.2d%.2d%.2d%.2d", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute);
  return text;
}

// The result is in local time, so it may only be compared with times that went through ToLocal.
FILETIME LocalNowPlus(ULONGLONG seconds) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  FILETIME local{};
  FileTimeToLocalFileTime(&now, &local);
  return platform::FileTimeFromTicks(platform::FileTimeTicks(local) + seconds * kTicksPerSecond);
}

FILETIME ToLocal(const FILETIME& utc) {
  FILETIME local{};
  FileTimeToLocalFileTime(&utc, &local);
  return local;
}

// The item's submit time; false when it has none.
bool SubmitTime(LPMESSAGE message, FILETIME* time) {
  if (message == nullptr) return false;
  LPSPropValue value = nullptr;
  // The value is looked at only after a successful read, and the caller's time is left untouched
  // unless a real time was found.
  const bool found = HrGetOneProp(message, PR_CLIENT_SUBMIT_TIME, &value) == S_OK &&
                     PROP_TYPE(value->ulPropTag) == PT_SYSTIME;
  if (found) *time = value->Value.ft;
  MAPIFreeBuffer(value);
  return found;
}

// The running process's factory comes first and the form's own is the fallback. No reference is
// added, and the result can be null, which the caller must test.
KrClassFactory* FactoryOf(KrClassFactory* own) {
  KrFormServerProcess* process = KrFormServerProcess::Current();
  KrClassFactory* factory = process != nullptr ? process->GetClassFactory() : nullptr;
  return factory != nullptr ? factory : own;
}

}  // namespace

// The mask keeps the low 32 bits, so a negative result prints as the usual eight digits: E_FAIL
// gives "text [0x80004005]".
std::string FsHr(const std::string& text, long result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result) & 0xFFFFFFFFul);
  return text + " [" + hex + "]";
}

STDMETHODIMP KrFormServer::DoVerb(LONG verb, LPMAPIVIEWCONTEXT context, ULONG_PTR parent,
                                  LPCRECT position) {
  AddRef();  // the verb may close the frame, and with it the frame's reference
  if (context != nullptr) {
    // The new context is referenced before the old one is released, so being handed the same
    // context twice cannot destroy it in between.
    context->AddRef();
    if (m_overrideContext != nullptr) m_overrideContext->Release();
    m_overrideContext = context;
    m_overrideStatus = 0;
    m_overrideContext->GetViewStatus(&m_overrideStatus);
  }
  HRESULT hr = S_OK;
  bool perform = true;
  // Negative verbs are settled here: -1 and -2 open the form, -3 hides its window, and -4 and
  // below are refused. The latter two skip the switch but still pass through the cleanup at the
  // end.
  if (verb == -1 || verb == -2) {
    verb = EXCHIVERB_OPEN;
  } else if (verb == -3) {
    if (m_frame != nullptr && m_frame->GetHwnd() != nullptr)
      ShowWindow(m_frame->GetHwnd(), SW_HIDE);
    perform = false;
  } else if (verb <= -4) {
    hr = E_NOTIMPL;
    perform = false;
  }
  if (perform) {
    // A calendar reminder of an SMS is changed in the calendar, not here.
    LONG reminder = 0;
    FILETIME submit{};
    if (ReadNamedLong(m_item, NP_SMS_REMINDER, &reminder) && reminder == 1 &&
        SubmitTime(m_item, &submit)) {
      const FILETIME local = ToLocal(submit);
      const FILETIME limit = LocalNowPlus(60);
      // With the clock at 10:00, a reminder due at 10:05 lies beyond the limit of 10:01 and gets
      // the notice; one due at 10:00:30 opens as usual.
      if (CompareFileTime(&local, &limit) > 0) {
        const CBranding& branding = GetBranding();
        const std::string text = branding.GetText(
            "MAPI.Message.txtSMSScheduledReminder",
            "To view, change or delete the SMS reminder, please open the corresponding item in "
            "the Calendar.");
        const std::string title = branding.GetText("Message.txtError", "<appname> Error");
        // Only a notice: nothing to remember, so no "don't show again" box, and the answer does
        // not matter.
        KrInformationWindow notice(
            {text, KrInformationWindow::kOk, IDI_KIND_INFORMATION, std::string(), title});
        notice.m_bHideCheckBox = 1;
        notice.DoModal(MAKEINTRESOURCEA(IDD_INFORMATION_WINDOW),
                       GetWindow(GetDesktopWindow(), GW_CHILD), 0);
        // Nothing is saved, as the item was never opened for editing. The verb then counts as done
        // and returns S_OK.
        ShutdownForm(SAVEOPTS_NOSAVE);
        perform = false;
      }
    }
  }
  FsLog(4, "KrFormServer::DoVerb",
        "lVerb:" + std::to_string(verb) +
            " CurrentViewStatus():" + std::to_string(CurrentViewStatus()));
  if (perform) {
    // This has to come before the verb is carried out: HrRespondForm addresses a reply only when
    // the form type is formtypeReply.
    InitializeFormType();
    const HWND parentWindow = reinterpret_cast<HWND>(parent);
    switch (verb) {
      case EXCHIVERB_OPEN:
        hr = HrOpenForm(parentWindow, position, CurrentViewStatus());
        break;
      case EXCHIVERB_REPLYTOSENDER:
      case EXCHIVERB_REPLYTOALL:
        // Reply to all is handled as a reply to the sender, so both build the same response.
        hr = HrRespondForm(parentWindow, position, EXCHIVERB_REPLYTOSENDER);
        break;
      case EXCHIVERB_FORWARD:
        hr = HrRespondForm(parentWindow, position, EXCHIVERB_FORWARD);
        break;
      case EXCHIVERB_PRINT:
        hr = Print();
        break;
      case EXCHIVERB_SAVEAS:
        hr = SaveAs();
        break;
      default:
        hr = Record(MAPI_E_NO_SUPPORT);
        break;
    }
  }
  if (m_overrideContext != nullptr) {
    // The member is cleared before the release, so code that runs during the release no longer
    // finds the old context. From here on the form's own view context applies again.
    LPMAPIVIEWCONTEXT held = m_overrideContext;
    m_overrideContext = nullptr;
    m_overrideStatus = 0;
    held->Release();
  }
  m_viewStatus = 0;
  // The verb may have changed what the view allows, so the status is read afresh before the menu
  // is set by it.
  if (m_viewContext != nullptr) m_viewContext->GetViewStatus(&m_viewStatus);
  if (m_frame != nullptr) m_frame->AdjustMenu(m_siteStatus, m_viewStatus);
  // This may destroy the form. Nothing after it may touch a member; the result is a local
  // variable.
  Release();
  return hr;
}

// Picks the form type by the first rule that fits: no item or unreadable properties give compose,
// the reply mark gives reply, then comment, status and form state may give compose. What remains
// is read or reply, depending on whether the item has a message identifier.
void KrFormServer::InitializeFormType() {
  const char* method = "KrFormServer::InitializeFormType";
  try {
    LONG itemState = 0;
    m_itemState = ReadNamedLong(m_item, NP_FORM_STATE, &itemState) ? itemState : 0;
    if (m_item == nullptr) {
      m_formType = formtypeCompose;
      FsLog(4, method, "Setting formtype to: formtypeCompose, missing tag");
      return;
    }
    SizedSPropTagArray(1, tags) = {1, {PR_COMMENT}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    const HRESULT hr =
        m_item->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    if (FAILED(hr)) {
      MAPIFreeBuffer(values);
      m_formType = formtypeCompose;
      FsLog(4, method, "Setting formtype to: formtypeCompose, missing tag");
      return;
    }
    std::string comment;
    // An item without a comment returns an error value here, not a failed call. The comment then
    // stays empty, which means compose further down.
    if (count > 0 && PROP_TYPE(values[0].ulPropTag) == PT_STRING8 && values[0].Value.lpszA)
      comment = values[0].Value.lpszA;
    MAPIFreeBuffer(values);
    LONG reply = 0;
    // The reply mark is tested before the comment and status, so it wins even over an item that
    // would otherwise count as compose.
    if (ReadNamedLong(m_item, NP_OPEN_AS_REPLY, &reply) && reply == 1) {
      m_formType = formtypeReply;
      FsLog(4, method, "Setting formtype to: formtypeReply");
      return;
    }
    LONG status = 0;
    const bool hasStatus = ReadNamedLong(m_item, NP_MESSAGE_STATUS, &status);
    const CBranding& branding = GetBranding();
    // The comment is compared with the label texts branding returns now. A comment equal to none
    // of them, and not empty, does not make the item compose by this test.
    const bool isLabel =
        comment == branding.GetText("sendMessage.LabelScheduled", "Scheduled") ||
        comment == branding.GetText("scheduling.LabelServerScheduled", "Scheduled on server") ||
        comment == branding.GetText("sendMessage.LabelPending", "Pending") ||
        comment == branding.GetText("sendMessage.LabelSending", "Pending") ||
        comment == branding.GetText("Message.txtSMSFailed", "Error, please resend this message");
    // An item the submission marked as still being composed opens as compose too.
    if (comment.empty() || isLabel || (hasStatus && (status == 7 || status == 13)) ||
        m_itemState == 2) {
      m_formType = formtypeCompose;
      FsLog(4, method, "Setting formtype to: formtypeCompose");
      return;
    }
    // The identifier is looked for, never created, by this test.
    KrMAPIUtility utility(m_session);
    LPSPropValue id = nullptr;
    BOOL exists = FALSE;
    const HRESULT idResult =
        utility.GetNamedProp(m_item, KrNamedProp(NP_MSG_GUID), &id, &exists, 0);
    MAPIFreeBuffer(id);
    // An item with a comment outside the labels, a status other than 7 or 13 and a form state
    // other than 2 ends here: with the identifier it is read, without it reply.
    if (idResult == S_OK && exists) {
      m_formType = formtypeRead;
      FsLog(4, method, "Setting formtype to: formtypeRead");
    } else {
      m_formType = formtypeReply;
      FsLog(4, method, "Setting formtype to: formtypeReply");
    }
  } catch (...) {
    // An exception from any step above ends as compose and does not reach the caller.
    m_formType = formtypeCompose;
    FsLog(4, method, "Setting formtype to: formtypeCompose, in catch");
  }
}

// Shows the item in a newly built frame, or in one that appeared while the account status was
// being refreshed. The window is created last, when the form type is final.
HRESULT KrFormServer::HrOpenForm(HWND parent, LPCRECT position, ULONG) {
  std::ostringstream entry;
  entry << this;
  FsLog(4, "KrFormServer::HrOpenForm", entry.str());
  // The holder gives this reference back on every return path, so the form outlives whatever
  // closes it during the refresh.
  AddRef();
  struct SelfRef {
    KrFormServer* form;
    ~SelfRef() { form->Release(); }
  } self{this};
  // The old frame goes before the refresh, so a frame found after it was made by a command that
  // ran in the meantime.
  DestroyFrame();
  // The account refresh may show a box or wait on the engine; the add-in's commands get in.
  Utils::AccountStatusUpdate(parent);
  // Such a command may also have closed the form, and a closed form must not get a new frame.
  if (m_state == kDead) return Record(E_UNEXPECTED);
  if (m_frame != nullptr) {
    m_frame->RefreshForm();
    if (LPMAPIVIEWCONTEXT context = CurrentViewContext()) {
      ULONG status = 0;
      context->GetViewStatus(&status);
      // While a verb runs with its own context the status belongs to that one, and DoVerb drops it
      // at the end; otherwise it is the status of the form's view.
      if (m_overrideContext != nullptr)
        m_overrideStatus = status;
      else
        m_viewStatus = status;
    }
    m_frame->AdjustMenu(m_siteStatus, CurrentViewStatus());
    m_frame->ShowFormHere(position, parent);
    return S_OK;
  }
  KrFormFrame* frame = KrFormFrame::Create(this, m_messageType, m_responseVerb);
  if (frame == nullptr) return S_OK;
  m_frame = frame;
  // The type is worked out again because the item may have changed during the refresh, after
  // DoVerb set it.
  InitializeFormType();
  if (m_formType == formtypeCompose) {
    LPMESSAGE item = nullptr;
    FILETIME submit{};
    if (SUCCEEDED(GetCurrentMessageItem(&item)) && SubmitTime(item, &submit)) {
      // An item in error waits for the user to send it again; others near their time stay.
      LONG status = 0;
      std::string comment;
      LPSPropValue value = nullptr;
      // The type check matters because only a string value has a text pointer to copy.
      if (HrGetOneProp(item, PR_COMMENT, &value) == S_OK &&
          PROP_TYPE(value->ulPropTag) == PT_STRING8)
        comment = value->Value.lpszA;
      MAPIFreeBuffer(value);
      // Either sign is enough: the failure label in the comment, or message status 2.
      const bool inError = comment == GetBranding().GetText("Message.txtSMSFailed",
                                                            "Error, please resend this message") ||
                           (ReadNamedLong(item, NP_MESSAGE_STATUS, &status) && status == 2);
      const FILETIME local = ToLocal(submit);
      // At 10:00:00 the limit is 10:01:30. An item due at 10:01:00 becomes read-only, and so does
      // one whose time has passed; one due at 10:02:00 stays in compose.
      const FILETIME limit = LocalNowPlus(90);
      FsLog(4, "KrFormServer::HrOpenForm",
            "Messagedate: " + Stamp(local) + " Currenttime + 90 sec:" + Stamp(limit));
      if (!inError && CompareFileTime(&local, &limit) <= 0) {
        FsLog(4, "KrFormServer::HrOpenForm",
              "Message is too close to submission, forcing to readonly");
        m_formType = formtypeRead;
      }
    }
    if (item != nullptr) item->Release();
  }
  // Message types 0 and 1 share a view and type 4 has its own. For other types the resource stays
  // 0, and the open fails before a window is created.
  UINT resource = 0;
  if (m_messageType == 0 || m_messageType == 1)
    resource = 129;
  else if (m_messageType == 4)
    resource = 133;
  if (resource == 0 || !frame->CreateFormView(resource, "SMSWindow", m_formType)) {
    // A frame that could not load has no window; it goes now, and this form forgets it.
    DestroyFrame();
    return Record(E_OUTOFMEMORY);
  }
  return S_OK;
}

// Answers or forwards this item through a second form. The order is fixed: create the form, obtain
// a message from the site, fill and address it, load the form from it, then open. Each step that
// fails breaks out to the common cleanup with its own result.
HRESULT KrFormServer::HrRespondForm(HWND parent, LPCRECT position, LONG verb) {
  const char* method = "KrFormServer::HrRespondForm";
  if (m_item == nullptr) {
    FsLog(1, method, "The pointer to the message interface does not exist.");
    return Record(E_FAIL);
  }
  AddRef();
  IPersistMessage* persist = nullptr;
  IMAPIForm* form = nullptr;
  LPMAPIFOLDER folder = nullptr;
  LPMESSAGE message = nullptr;
  LPMAPIMESSAGESITE site = nullptr;
  LPMAPIVIEWCONTEXT context = nullptr;
  HRESULT hr = E_FAIL;
  bool opened = false;
  do {
    KrClassFactory* factory = FactoryOf(m_factory);
    hr = factory != nullptr ? factory->CreateInstance(nullptr, IID_IPersistMessage,
                                                      reinterpret_cast<void**>(&persist))
                            : E_FAIL;
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to create a new form object.", hr));
      break;
    }
    hr = persist->QueryInterface(IID_IMAPIForm, reinterpret_cast<void**>(&form));
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to query for the IMAPIForm interface.", hr));
      break;
    }
    hr = GetSMSOutboxFolder(&folder);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to get the SMS Outbox folder.", hr));
      break;
    }
    // The site hands out the new message with its own message site and view context. All three are
    // references this method must release.
    hr = m_site->NewMessage(TRUE, folder, persist, &message, &site, &context);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to get a new message.", hr));
      break;
    }
    // The message is filled before the form is loaded from it, so that the load already finds the
    // texts.
    hr = HrCreateResponseMsg(message, verb);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to create the response message.", hr));
      break;
    }
    // Only a reply from a form of type formtypeReply gets a recipient here. A forward, or a reply
    // from another form type, opens without one.
    if (verb == EXCHIVERB_REPLYTOSENDER && m_formType == formtypeReply) {
      hr = HrAddressResponseMsg(message);
      if (FAILED(hr) || hr == MAPI_W_ERRORS_RETURNED) {
        FsLog(1, method, FsHr("Failed to address the response message.", hr));
        // A warning means the sender's name was not obtained. It is turned into an error so that
        // the caller does not take the response for opened.
        if (!FAILED(hr)) hr = E_FAIL;
        break;
      }
    }
    // The message is a draft, hence the unsent flag; it is also the flag for which HrLoadFrom
    // reads the recipients.
    hr = persist->Load(site, message, 0, MSGFLAG_UNSENT);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to load the form for the response message.", hr));
      break;
    }
    m_responseVerb = verb;
    // The new form gets the context that came with its message, not the one this form is shown in.
    hr = form->DoVerb(EXCHIVERB_OPEN, context, reinterpret_cast<ULONG_PTR>(parent), position);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to open the response form.", hr));
      break;
    }
    opened = true;
  } while (false);
  // A response that did not open leaves no half-open form behind.
  if (!opened && form != nullptr) form->ShutdownForm(SAVEOPTS_NOSAVE);
  // Pointers that were never obtained are still null, so one cleanup serves every exit. The form's
  // own reference goes last.
  if (context != nullptr) context->Release();
  if (site != nullptr) site->Release();
  if (message != nullptr) message->Release();
  if (folder != nullptr) folder->Release();
  if (form != nullptr) form->Release();
  if (persist != nullptr) persist->Release();
  Release();
  return hr;
}

HRESULT KrFormServer::HrCreateResponseMsg(LPMESSAGE message, LONG verb) {
  std::ostringstream entry;
  entry << this;
  FsLog(4, "KrFormServer::HrCreateResponseMsg", entry.str());
  // A reply has a third value for the sender's name. The array is allocated for exactly this
  // number, so slot 2 may be filled only for a reply.
  const ULONG count = verb == EXCHIVERB_REPLYTOSENDER ? 3 : 2;
  LPVOID buffer = nullptr;
  HRESULT hr = MAPIAllocateBuffer(count * sizeof(SPropValue), &buffer);
  if (FAILED(hr) || buffer == nullptr) {
    if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    FsLog(1, "KrFormServer::HrCreateResponseMsg",
          FsHr("Failed to allocate pPropValue buffer.", hr));
    return hr;
  }
  auto* values = static_cast<LPSPropValue>(buffer);
  std::memset(values, 0, count * sizeof(SPropValue));
  values[0].ulPropTag = PR_MESSAGE_CLASS_A;
  values[0].Value.lpszA = const_cast<LPSTR>(KR_MESSAGE_CLASS);
  // A missing property or a slot that holds no string yields an empty text. The pointer belongs to
  // m_values and is only borrowed for the write.
  auto text = [&](int index) -> LPSTR {
    if (index >= 0 && PROP_TYPE(m_values[index].ulPropTag) == PT_STRING8)
      return m_values[index].Value.lpszA;
    return const_cast<LPSTR>("");
  };
  if (m_messageType == 0 || m_messageType == 1) {
    values[1].ulPropTag = PR_BODY_A;
    // A reply to types 0 and 1 starts with an empty body, while a forward takes the body along.
    // For type 4 the report text is carried over for both verbs.
    values[1].Value.lpszA =
        verb == EXCHIVERB_REPLYTOSENDER ? const_cast<LPSTR>("") : text(m_indexBody);
  } else if (m_messageType == 4) {
    values[1].ulPropTag = PR_REPORT_TEXT;
    values[1].Value.lpszA = text(m_indexReportText);
  } else {
    // The slot is part of the count passed to SetProps, so it gets a null type when there is no
    // text to carry.
    values[1].ulPropTag = PT_NULL;
  }
  if (verb == EXCHIVERB_REPLYTOSENDER) {
    values[2].ulPropTag = PR_SENT_REPRESENTING_NAME;
    values[2].Value.lpszA =
        m_indexSender >= 0 ? text(m_indexSender) : const_cast<LPSTR>("REPLYORIGINATOR");
  }
  LPSPropProblemArray problems = nullptr;
  hr = message->SetProps(count, values, &problems);
  if (FAILED(hr))
    FsLog(1, "KrFormServer::HrCreateResponseMsg", FsHr("Failed to set the properties.", hr));
  for (ULONG i = 0; problems != nullptr && i < problems->cProblem; ++i) {
    const SPropProblem& problem = problems->aProblem[i];
    // A text too large to be set inline is written again through a stream. Other problems are
    // passed over, and a stream that fails is logged without ending the method.
    if (problem.scode != MAPI_E_NOT_ENOUGH_MEMORY) continue;
    if (problem.ulPropTag == PR_BODY_A) {
      const HRESULT streamed = HrStreamOutAux(message, PR_BODY_A, text(m_indexBody));
      if (FAILED(streamed))
        FsLog(1, "KrFormServer::HrCreateResponseMsg",
              FsHr("Failed to stream out PR_BODY.", streamed));
    } else if (problem.ulPropTag == PR_REPORT_TEXT) {
      const HRESULT streamed = HrStreamOutAux(message, PR_REPORT_TEXT, text(m_indexReportText));
      if (FAILED(streamed))
        FsLog(1, "KrFormServer::HrCreateResponseMsg",
              FsHr("Failed to stream out PR_REPORT_TEXT.", streamed));
    }
  }
  MAPIFreeBuffer(problems);
  MAPIFreeBuffer(buffer);
  KrMAPIUtility utility(m_session);
  // Type and form state travel as named properties. InitializeFormType reads the state back: 5 is
  // not the 2 that forces compose, but no comment is set here, and an empty comment leads to
  // compose.
  utility.SetNamedPropLong(message, KrNamedProp(NP_MESSAGE_TYPE), m_messageType);
  return utility.SetNamedPropLong(message, KrNamedProp(NP_FORM_STATE), 5);
}

// Builds a list with one recipient of three values and makes it the message's recipients. The
// list, the value array and the name each need the right owner, since a single call frees them all
// at the end.
HRESULT KrFormServer::HrAddressResponseMsg(LPMESSAGE message) {
  // The reply goes to the sender of this form's item, by name, as an SMTP recipient.
  SizedSPropTagArray(1, tags) = {1, {PR_SENT_REPRESENTING_NAME}};
  ULONG count = 0;
  LPSPropValue sender = nullptr;
  HRESULT hr = m_item->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &sender);
  // A warning counts as failure here, because the single value would then hold an error code and
  // not a name.
  if (FAILED(hr) || hr == MAPI_W_ERRORS_RETURNED || count != 1) {
    FsLog(1, "KrFormServer::HrAddressResponseMsg", FsHr("Failed to get the properties.", hr));
    MAPIFreeBuffer(sender);
    if (FAILED(hr)) return RecordFrom(hr, m_item);
    return hr == S_OK ? E_FAIL : hr;
  }
  LPVOID listBuffer = nullptr;
  LPVOID valuesBuffer = nullptr;
  // The second allocation is tried only if the first succeeded. On failure the list buffer is
  // either valid or null, and MAPIFreeBuffer accepts both.
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(1)), &listBuffer) != S_OK ||
      MAPIAllocateBuffer(3 * sizeof(SPropValue), &valuesBuffer) != S_OK) {
    MAPIFreeBuffer(listBuffer);
    MAPIFreeBuffer(sender);
    return Record(E_OUTOFMEMORY);
  }
  auto* values = static_cast<LPSPropValue>(valuesBuffer);
  std::memset(values, 0, 3 * sizeof(SPropValue));
  // The name is copied first because the next line frees the memory it points into.
  const std::string name = sender[0].Value.lpszA != nullptr ? sender[0].Value.lpszA : "";
  MAPIFreeBuffer(sender);
  LPVOID nameBuffer = nullptr;
  // Linked to the value array, the name is freed together with it and needs no cleanup of its own
  // later.
  if (MAPIAllocateMore(static_cast<ULONG>(name.size() + 1), values, &nameBuffer) != S_OK) {
    MAPIFreeBuffer(valuesBuffer);
    MAPIFreeBuffer(listBuffer);
    return Record(E_OUTOFMEMORY);
  }
  std::memcpy(nameBuffer, name.c_str(), name.size() + 1);
  values[0].ulPropTag = PR_RECIPIENT_TYPE;
  values[0].Value.l = MAPI_TO;
  values[1].ulPropTag = PR_DISPLAY_NAME;
  values[1].Value.lpszA = static_cast<LPSTR>(nameBuffer);
  values[2].ulPropTag = PR_ADDRTYPE;
  values[2].Value.lpszA = const_cast<LPSTR>("SMTP");
  auto* list = static_cast<LPADRLIST>(listBuffer);
  list->cEntries = 1;
  list->aEntries[0].ulReserved1 = 0;
  list->aEntries[0].cValues = 3;
  // From here the list owns the values. FreePadrlist frees each entry's values separately from the
  // list, which is why the two were allocated apart.
  list->aEntries[0].rgPropVals = values;
  hr = message->ModifyRecipients(0, list);
  if (FAILED(hr)) {
    FsLog(1, "KrFormServer::HrAddressResponseMsg", FsHr("Failed to modify the recipients.", hr));
    RecordFrom(hr, message);
  }
  // This also releases the value array and the linked name, whether or not the message took the
  // recipients.
  FreePadrlist(list);
  return hr;
}

// Prints one fixed line on the printer the view context names. A context, a print setup and device
// names are required; without them the job counts as failed.
HRESULT KrFormServer::Print() {
  LPMAPIVIEWCONTEXT context = CurrentViewContext();
  LPFORMPRINTSETUP setup = nullptr;
  HDC dc = nullptr;
  bool docOpen = false;
  bool ok = false;
  if (context != nullptr &&
      SUCCEEDED(context->GetPrintSetup(0, reinterpret_cast<LPVOID*>(&setup))) && setup != nullptr &&
      setup->hDevNames != nullptr) {
    auto* names = static_cast<const DEVNAMES*>(GlobalLock(setup->hDevNames));
    // The device mode is optional. A null one makes CreateDCA use the driver's default settings.
    const DEVMODEA* mode = setup->hDevMode != nullptr
                               ? static_cast<const DEVMODEA*>(GlobalLock(setup->hDevMode))
                               : nullptr;
    if (names != nullptr) {
      const char* base = reinterpret_cast<const char*>(names);
      // DEVNAMES stores its strings as offsets from its own start, so the block must stay locked
      // until the device context exists.
      dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode);
    }
    if (mode != nullptr) GlobalUnlock(setup->hDevMode);
    if (names != nullptr) GlobalUnlock(setup->hDevNames);
    if (dc != nullptr) {
      const std::string title = GetBranding().GetText("Main.txtApplicationName", "<appname>");
      DOCINFOA info{};
      info.cbSize = sizeof info;
      info.lpszDocName = title.c_str();
      docOpen = StartDocA(dc, &info) > 0;
      // The steps stop at the first failure. The document counts as closed only after EndDoc
      // succeeded, so a job that stops earlier is aborted below and does not stay in the spooler.
      if (docOpen && StartPage(dc) > 0 &&
          TextOutA(dc, 0, 0, kRentText, static_cast<int>(kRentPrinted)) && EndPage(dc) > 0 &&
          EndDoc(dc) > 0) {
        docOpen = false;
        ok = true;
      }
    }
  }
  if (docOpen) AbortDoc(dc);
  if (dc != nullptr) DeleteDC(dc);
  if (setup != nullptr) {
    // The setup and its two global handles belong to the caller of GetPrintSetup. The handles are
    // freed first, as the setup holds them.
    if (setup->hDevMode != nullptr) GlobalFree(setup->hDevMode);
    if (setup->hDevNames != nullptr) GlobalFree(setup->hDevNames);
    MAPIFreeBuffer(setup);
  }
  if (!ok) {
    // The notifier hears of both outcomes for page 1: E_FAIL here, S_FALSE for a finished job,
    // while the caller gets E_FAIL or S_OK.
    m_notifier.OnPrint(1, E_FAIL);
    return Record(E_FAIL);
  }
  m_notifier.OnPrint(1, S_FALSE);
  return S_OK;
}

HRESULT KrFormServer::SaveAs() {
  LPMAPIVIEWCONTEXT context = CurrentViewContext();
  if (context == nullptr) return Record(E_FAIL);
  ULONG flags = 0;
  ULONG format = 0;
  IStream* stream = nullptr;
  HRESULT hr = context->GetSaveStream(&flags, &format, &stream);
  if (FAILED(hr)) return Record(hr);
  // The text exists only in single-byte characters, so a request for Unicode is refused and
  // nothing is written.
  if ((flags & MAPI_UNICODE) != 0) {
    hr = MAPI_E_BAD_CHARWIDTH;
  } else if (stream != nullptr) {
    ULONG written = 0;
    // All 21 bytes go out, line end included, unlike in Print; the terminating zero does not.
    hr = stream->Write(kRentText, kRentLength, &written);
  } else {
    hr = E_FAIL;
  }
  // The stream is released on the refusal path as well, since the context had already handed it
  // over.
  if (stream != nullptr) stream->Release();
  return Record(hr);
}

// Asks the viewer to move to the next or previous item. The viewer may reuse this form for it or
// leave it empty, so the form holds a reference to itself until the outcome is settled.
void KrFormServer::CmdNext(ULONG direction) {
  AddRef();
  try {
    FsLog(4, "KrFormServer::CmdNext", direction == VCDIR_NEXT ? "VCDIR_NEXT" : "VCDIR_PREV");
    if (LPMAPIVIEWCONTEXT context = CurrentViewContext()) {
      // Activating another item can make the form drop its context, so the context is held until
      // the call returns.
      context->AddRef();
      context->ActivateNext(direction, nullptr);
      context->Release();
    }
    // The viewer gave the next item to another form: this one has nothing left to show.
    if (m_item == nullptr && m_state != kDead) CmdClose(SAVEOPTS_NOSAVE, TRUE);
  } catch (...) {
  }
  Release();
}
