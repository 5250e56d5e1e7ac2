// The frame's commands besides Send and Close: new forms through the add-in, the form object's
// verbs, the engine's own windows through its options object, the web pages, and the notice that
// the account changed. Each handler touches nothing of the frame after a call that can end it.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/krserver/app/KrServerInterfaces.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/branding/LanguageTemplate.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/controls/modal_owner.h"
#include "platform/shell/shell_execute.h"

namespace {

// Message 1124 with event 5 asks the add-in for a new form of the kind in lParam.
constexpr UINT kInternalCom = 1124;
constexpr WPARAM kNewFormEvent = 5;
constexpr LPARAM kNewSmsForm = 1;
constexpr LPARAM kNewMmsForm = 4;
constexpr LONG kReplyToSender = 102;
constexpr LONG kForward = 104;
constexpr const char* kOptionsProgIdText = "KrServer.KrOptions";
constexpr const char16_t* kOptionsProgId = u"KrServer.KrOptions";

ULONG HandleValue(HWND hwnd) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// The installation's own address of that name (the language file may give another).
std::string InstallationAddress(const char* name) {
  size_t count = 0;
  const InstallationText* texts = GetInstallationTexts(&count);
  for (size_t i = 0; i < count; ++i)
    if (std::string(texts[i].name) == name) return texts[i].value;
  return "";
}

// Opens a web address from the language file in the browser. Only an absolute http or https
// address opens: anything else in the file is refused and logged; an empty one opens nothing.
void OpenWebAddress(HWND owner, const std::string& address, const char* method) {
  if (address.empty()) return;
  if (!platform::shell::IsOpenableUrl(address)) {
    FsLog(1, method, "Address [" + address + "] is not an http or https address; not opened");
    return;
  }
  ShellExecuteA(owner, "open", "iexplore.exe", address.c_str(), nullptr, SW_SHOWNORMAL);
}

std::string FillFirst(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

HWND CMainFrame::ViewWindow() const {
  CView* view = GetActiveView();
  return view != nullptr ? view->GetSafeHwnd() : nullptr;
}

void CMainFrame::PostNewForm(LPARAM kind) {
  KrFormServerProcess* process = KrFormServerProcess::Current();
  const HWND addin = process != nullptr ? process->GetAddinWindow() : nullptr;
  PostMessageA(addin, kInternalCom, kNewFormEvent, kind);
}

void CMainFrame::OnNewMessage() {
  if (KrComposerView* view = ActiveComposer())
    PostNewForm(view->GetComposerKind() == KrComposerView::kMmsView ? kNewMmsForm : kNewSmsForm);
}

void CMainFrame::OnNewSms() {
  PostNewForm(kNewSmsForm);
}

void CMainFrame::OnNewMms() {
  PostNewForm(kNewMmsForm);
}

void CMainFrame::OnDelete() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr) return;
  // Only a forward, which the user has not seen saved anywhere, reports a failed deletion.
  const BOOL quiet = m_nResponseVerb != kForward;
  // The deletion closes the form, and with it this frame.
  form->AddRef();
  form->CmdDelete(quiet);
  form->Release();
}

void CMainFrame::OnReply() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr || form->IsComposeForm()) return;
  // An engine message (it has an identifier) and an MMS get no reply from here.
  if (m_nMessageType != 1 || form->HasMessageId()) return;
  FsLog(4, "CMainFrame::OnReply", "FormType:" + std::to_string(form->GetFormType()));
  const HWND self = m_hWnd;
  form->AddRef();
  form->DoVerb(kReplyToSender, nullptr, reinterpret_cast<ULONG_PTR>(self), nullptr);
  form->Release();
}

void CMainFrame::OnForward() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr || form->IsComposeForm()) return;
  FsLog(4, "CMainFrame::OnForward", "FormType:" + std::to_string(form->GetFormType()));
  const HWND self = m_hWnd;
  form->AddRef();
  form->DoVerb(kForward, nullptr, reinterpret_cast<ULONG_PTR>(self), nullptr);
  form->Release();
}

void CMainFrame::OnNext() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr) return;
  form->AddRef();
  form->CmdNext(1);
  form->Release();
}

void CMainFrame::OnPrevious() {
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr) return;
  form->AddRef();
  form->CmdNext(2);
  form->Release();
}

void CMainFrame::OnOptions() {
  RunOptionsCommand(OptionsCommand::kOptions);
}
void CMainFrame::OnAbout() {
  RunOptionsCommand(OptionsCommand::kAbout);
}
void CMainFrame::OnManageTemplates() {
  RunOptionsCommand(OptionsCommand::kTemplates);
}
void CMainFrame::OnEditSignatures() {
  RunOptionsCommand(OptionsCommand::kSignatures);
}
void CMainFrame::OnEmailNotification() {
  RunOptionsCommand(OptionsCommand::kEmailNotification);
}
void CMainFrame::OnClientUpdate() {
  RunOptionsCommand(OptionsCommand::kClientUpdate);
}
LRESULT CMainFrame::OnClientUpdateCallback(WPARAM, LPARAM) {
  RunOptionsCommand(OptionsCommand::kClientUpdateResult);
  return 0;
}

void CMainFrame::RunOptionsCommand(OptionsCommand command) {
  struct Entry {
    const char* method;
    const char* titleKey;  // the engine window that is brought forward instead, when open
    const char* titleDefault;
    const char* object;  // the name in the failure line
  };
  static constexpr Entry kEntries[] = {
      {"CMainFrame::OnOptions", "PropSheet.txtOptionsTabName", "Options", "CKrOptions"},
      {"CMainFrame::OnAbout", nullptr, nullptr, "CKrOptions"},
      {"CMainFrame::OnManageTemplates", "ManageTemplate.txtDialogName", "Manage Templates",
       "CKrOptions"},
      {"CMainFrame::OnEditSignatures", "SMSOptions.Signatures.Manage.txtDialogName",
       "Manage Signatures", "KrOptions"},
      {"CMainFrame::OnEmailNotification", nullptr, nullptr, "KrOptions"},
      {"CMainFrame::OnClientUpdate", nullptr, nullptr, "CKrOptions"},
      {"CMainFrame::OnClientUpdateCallback", nullptr, nullptr, "CKrOptions"},
  };
  const Entry& entry = kEntries[static_cast<int>(command)];
  const CBranding& branding = GetBranding();
  const HWND owner = ViewWindow();
  const HWND self = m_hWnd;
  if (entry.titleKey != nullptr) {
    const std::string title = branding.GetText(entry.titleKey, entry.titleDefault);
    if (Utils::IsWindowOpen(title)) return;
  }
  // The options object travels to the engine by its described interface (the engine's other
  // interfaces are reached as the commands that use them do).
  static std::once_flag described;
  std::call_once(described, [] {
    platform::com::RegisterInterfaceDescription(&kIKrOptionsDesc);
    platform::com::RegisterProxyFactory(
        IID_IKrOptions, &platform::com::MakeDispatchProxy<IKrOptionsProxy, IKrOptions>);
  });
  IKrOptions* options = nullptr;
  const HRESULT hr = Utils::GetComObject(kOptionsProgId, IID_IKrOptions,
                                         reinterpret_cast<void**>(&options), CLSCTX_LOCAL_SERVER);
  if (FAILED(hr) || options == nullptr) {
    const HRESULT failure = FAILED(hr) ? hr : E_FAIL;
    const std::string errorName = GetKrErrorName(failure);
    const std::string text =
        branding.GetText(
            "Message.txtGeneralMinorError",
            "An error has occurred.<newline>If the error persists, please contact support.") +
        FillFirst(
            branding.GetText("AtlCom.txtFailedToCreateObject",
                             "<newline>Failed to create internal object of type: %s.<newline>"),
            kOptionsProgIdText) +
        errorName;
    FsLog(1, entry.method,
          std::string("Failed to create ") + entry.object + "-object with error: " + errorName);
    KrMessageBox(owner, FALSE, text, MB_ICONERROR);
    return;
  }
  // The engine answers once its window is closed; what it answers tells nothing.
  switch (command) {
    case OptionsCommand::kOptions:
      options->ShowOptions(HandleValue(owner));
      break;
    case OptionsCommand::kAbout:
      options->ShowAbout(HandleValue(owner));
      break;
    case OptionsCommand::kTemplates:
      options->ShowTemplateManager(HandleValue(owner));
      break;
    case OptionsCommand::kSignatures:
      options->ShowSignatureManager(HandleValue(owner));
      break;
    case OptionsCommand::kEmailNotification:
      options->ShowEmailNotifications(HandleValue(owner));
      break;
    case OptionsCommand::kClientUpdate:
      // The frame is where the engine posts its answer (message 1152).
      options->ShowClientUpdate(HandleValue(self), VARIANT_TRUE);
      break;
    case OptionsCommand::kClientUpdateResult:
      options->TryClientUpdateResult(HandleValue(self));
      break;
  }
  options->Release();
  // The user may have changed the templates; the frame may have closed meanwhile.
  if (command == OptionsCommand::kTemplates && m_hWnd != nullptr && !m_bClosing)
    RebuildTemplateMenu();
}

void CMainFrame::OnHelp() {
  OpenWebAddress(ViewWindow(),
                 GetBranding().GetText("Help.General", InstallationAddress("online help address")),
                 "CMainFrame::OnHelp");
}

void CMainFrame::OnCompanyLink() {
  OpenWebAddress(
      m_hWnd,
      GetBranding().GetText("Company.txtWebAddress", InstallationAddress("maker web address")),
      "CMainFrame::OnCompanyLink");
}

void CMainFrame::NotifyAccountChanges() {
  const char* method = "CMainFrame::NotifyAccountChanges";
  FsLog(4, method, "CMainFrame::NotifyAccountChanges");
  if (m_hWnd == nullptr || m_bClosing) return;
  try {
    if (!IsWindowEnabled()) {
      // A frame that one of its own modal windows holds stays disabled: under an open dialog or
      // box the user must not send or close it.
      if (!platform::IsHeldByModalLoop(m_hWnd)) EnableWindow(TRUE);
      ::SetForegroundWindow(m_hWnd);
    }
    const std::string type = KrSettings::GetAccountType();
    const bool demo = type == "demo";
    if (type != "prepaid" && !demo) return;
    const int balance = static_cast<int>(KrSettings::GetPrepaidBalance());
    int need = 1;
    if (KrComposerView* view = ActiveComposer();
        view != nullptr && view->GetComposerKind() == KrComposerView::kSmsView)
      need = view->GetTotalSmsCount();
    if (balance >= need) return;
    const CBranding& branding = GetBranding();
    const std::string caption = branding.GetText("Main.txtApplicationName", "<appname>");
    const HWND self = m_hWnd;
    if (demo) {
      const std::string text = branding.GetTextWithValue(
          "Prepaid.txtLowBalance",
          "You have only <count> messages left.<newline>Would you like to buy more messages "
          "online?",
          balance);
      MessageBoxA(self, text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
      return;
    }
    const std::string text = branding.GetTextWithValue(
        "Prepaid.txtNotEnoughBalance",
        "You have only <count> messages left, which is not enough to send this message."
        "<newline><newline>Would you like to buy more messages online?",
        balance);
    const int answer = MessageBoxA(self, text.c_str(), caption.c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    if (answer == IDYES)
      OpenWebAddress(
          self, branding.GetText("Prepaid.txtWebAddress", InstallationAddress("refill address")),
          method);
  } catch (...) {
    FsLog(1, method, "Failed with exception");
  }
}
