// Send (command 10013: toolbar, File menu, Ctrl+Enter): collects what the view holds, lets the
// view check it, applies the account and recipient rules and hands the message to the form
// object, which stores the item, gives it to the engine and closes the frame when that worked.
//
// The view's questions and the form's boxes run message loops and the engine's call delivers sent
// messages, so the frame may be closed under this handler: it keeps a reference on the form,
// ignores a second Send meanwhile and touches the frame afterwards only while the form still has
// it.
#include <exception>
#include <string>

#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/shell/shell_execute.h"

namespace {

constexpr const char* kMethod = "CMainFrame::OnSubmit";
// Toolbar buttons read by Send: Flash SMS and delivery notification.
constexpr int kFlashButton = 137;
constexpr int kDeliveryButton = 138;

void Trace(const std::string& text) {
  FsLog(4, kMethod, text);
}

void TrimSeparators(std::string& text) {
  while (!text.empty() && (text.back() == ';' || text.back() == ',')) text.pop_back();
}

// The engine's application object for the whole Send: the removal of an earlier copy and the
// hand-over are one command, and the engine's process stays up between them.
struct EngineHold {
  IDispatch* object = nullptr;
  void Make() {
    if (object == nullptr &&
        FAILED(Utils::GetComObject(Utils::kEngineApplicationProgId, Utils::kEngineApplicationIid,
                                   reinterpret_cast<void**>(&object), CLSCTX_LOCAL_SERVER)))
      object = nullptr;
  }
  ~EngineHold() {
    if (object != nullptr) object->Release();
  }
};

bool IsHttps(const std::string& address) {
  return address.rfind("https://", 0) == 0 && address.size() > 8 &&
         address.find_first_of(" \t\r\n\"'") == std::string::npos;
}

}  // namespace

void CMainFrame::OnSubmit() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr) {
    Trace("Invalid formserver-reference");
    return;
  }
  if (!form->IsComposeForm()) {
    Trace("Not running in compose-mode, ignore call.");
    return;
  }
  if (m_bSubmitting || form->IsSubmitting()) {
    Trace("Send is already running; ignored.");
    return;
  }
  Trace("Getting active view");
  KrComposerView* view = ActiveComposer();
  if (view == nullptr) {
    Trace("Invalid formview-reference");
    return;
  }
  // From here the frame may go under any box or call: the form outlives this handler, and it
  // tells whether the frame is still its own.
  form->AddRef();
  m_bSubmitting = true;
  const HWND frameWindow = m_hWnd;
  const HWND viewWindow =
      dynamic_cast<CWnd*>(view) != nullptr ? dynamic_cast<CWnd*>(view)->GetSafeHwnd() : frameWindow;
  KrFormFrame* self = this;
  auto frameGone = [form, self] {
    return form->GetState() == KrFormServer::kDead || form->GetFrame() != self;
  };
  EngineHold engine;
  // A message the engine already knows is removed there before it goes again: when that cannot
  // be done, sending again would send it twice. False when the send stops here.
  auto removeEarlierCopy = [&](int& resubmitted) {
    if (form->GetMessageIdentifier().empty()) return true;
    engine.Make();
    if (!form->RemoveEarlierCopy(viewWindow, engine.object)) {
      Trace("The earlier copy could not be removed; not sent.");
      return false;
    }
    if (frameGone()) return false;
    resubmitted = 1;
    return true;
  };
  try {
    const CBranding& branding = GetBranding();
    const std::string appName = branding.GetText("Main.txtApplicationName", "<appname>");
    do {
      if (ViewPreSubmit() == 0) {
        Trace("Formview cancelled submission.");
        break;
      }
      if (frameGone()) break;

      std::string options = "0";
      std::string numbers;
      std::string texts;
      std::string toTexts;
      std::string originator;
      std::string message;
      int anyInvalid = 0;
      int anyValid = 0;
      Trace("Resolve the recipients");
      GetViewRecipientList(numbers, texts, toTexts, anyInvalid, anyValid);
      Trace("Get the originator");
      GetViewOriginator(originator);
      Trace("Get the message-text");
      GetViewMessageText(message);
      Trace("qsRecipientsMsisdn: " + numbers);
      Trace("qsRecipientsText: " + texts);
      Trace("qsRecipientsToText: " + toTexts);
      TrimSeparators(numbers);
      TrimSeparators(texts);

      if (view->GetComposerKind() == KrComposerView::kSmsView) {
        if (view->ValidateSubmission(numbers, texts, message, anyInvalid, anyValid, originator) ==
            0) {
          Trace("OnPreSubmit did not validate all fields, not allowing the message to be sent!");
          break;
        }
        if (frameGone()) break;
        int flags = 0;
        auto checked = [this](int button) {
          return m_wndToolBar.GetSafeHwnd() != nullptr &&
                 m_wndToolBar.SendMessage(TB_ISBUTTONCHECKED, button) > 0;
        };
        if (KrSettings::GetFlashSMS() == 1 && checked(kFlashButton)) flags += 0x10;
        if (KrSettings::GetDeliveryNotification(0) == 1)
          flags += checked(kDeliveryButton) ? 0x300 : 0x100;
        options = std::to_string(flags);
        int resubmitted = 0;
        if (!m_bScheduled) {
          if (!removeEarlierCopy(resubmitted)) break;
          GetSystemTime(&m_stSendTime);
        }
        Trace("Calling CmdSubmit...");
        form->CmdSubmit(numbers, texts, message, originator, toTexts, options, m_stSendTime,
                        resubmitted);
        break;
      }

      if (view->GetComposerKind() == KrComposerView::kMmsView) {
        const std::string type = KrSettings::GetAccountType();
        if ((type == "prepaid" || type == "demo") && KrSettings::GetPrepaidBalance() == 0) {
          const std::string text = branding.GetTextWithValue(
              "Prepaid.txtNotEnoughBalance",
              "You have only <count> messages left, which is not enough to send this "
              "message.<newline><newline>Would you like to buy more messages online?",
              0);
          const int answer =
              MessageBoxA(frameWindow, text.c_str(), appName.c_str(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
          if (answer == IDYES) {
            const std::string address = branding.GetText("Prepaid.txtWebAddress", "");
            // Only a secure web address goes to the browser.
            if (IsHttps(address))
              ShellExecuteA(frameWindow, "open", "iexplore.exe", address.c_str(), nullptr,
                            SW_SHOWNORMAL);
            else
              FsLog(1, kMethod, "Refused to open the refill page \"" + address + "\"");
          }
          break;
        }
        if (anyInvalid == 1 && anyValid != 1) {
          // Asking about some invalid recipients is the view's, before this; none valid is ours.
          MessageBoxA(frameWindow,
                      branding
                          .GetText("Message.txtNoValidMSISDN",
                                   "None of the recipients have a valid mobile phone number and "
                                   "are therefore marked with red in the To field.<newline>Please "
                                   "specify at least one valid mobile phone number.")
                          .c_str(),
                      appName.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
          break;
        }
        std::string encoded;
        view->GetEncodedMessage(encoded);
        int resubmitted = 0;
        // An MMS has no change path in the engine: a known one is removed and sent anew.
        if (!removeEarlierCopy(resubmitted)) break;
        SYSTEMTIME sendTime = m_stSendTime;
        if (sendTime.wYear == 0) GetSystemTime(&sendTime);
        Trace("Calling CmdSubmit...");
        form->CmdSubmitMMS(numbers, texts, encoded, originator, toTexts, "0", sendTime,
                           view->GetImageQuality(), view->GetImageDimension(), resubmitted);
        break;
      }
      Trace("Not a valid runtime-class");
    } while (false);
  } catch (...) {
    FsLog(5, kMethod, "Ooops");
  }
  // The frame object outlives this handler's message, but once the form let go of it nothing of
  // it is used any more.
  if (!frameGone()) m_bSubmitting = false;
  form->Release();
}
