/*
 * Runs the form server's process: opens its log, brings up what the forms need, passes
 * process-wide events to the listed forms and takes everything down again. The constructor makes
 * the object the current one and opens the log. Initialize then starts branding, country codes,
 * the utility window, MAPI, the class factory and GDI+ in that order, giving up through FailStart
 * when a required step fails. Forms enter and leave a list of unowned pointers, and the broadcasts
 * walk a copy of it. When the utility window is destroyed after a full start, the end handler is
 * called once.
 */
#include "formserver/frame/KrFormServerProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "common/shared/branding/CBranding.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrUtilityWin.h"
#include "formserver/utils/FormServerUtils.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "foundation/strings/KrLanguageTable.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Gdi/QFileVersion.h"
#include "platform/base/file_ops.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/gdiplus/gdiplus_flat.h"
#include "platform/mapi/mapi.h"
#include "platform/window/broker.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

KrFormServerProcess* g_current = nullptr;

constexpr const char* kCountryCodesKey = "Software\\Korvanta\\OutlookAddin\\2.0";

// Command identifiers of the composer frame and its views.
constexpr WORD kCmdSend = 10013;
constexpr WORD kCmdDelete = 10017;
constexpr WORD kCmdClose = 301;
constexpr WORD kCmdNone = 999;
constexpr WORD kCmdCheckNames = 32776;
constexpr WORD kCmdAddressBook = 1093;
constexpr WORD kCmdHelp = 10010;
constexpr WORD kCmdSelectAll = 32823;
constexpr WORD kCmdLess = 32943;
constexpr WORD kCmdGreater = 32942;
constexpr WORD kCmdReply = 306;
constexpr WORD kCmdForward = 303;
constexpr WORD kCmdUndo = 57643;
constexpr WORD kCmdRedo = 57644;
constexpr WORD kCmdCut = 57635;
constexpr WORD kCmdCopy = 57634;
constexpr WORD kCmdPaste = 57637;
constexpr WORD kCmdNewMessage = 10014;
constexpr WORD kVkDecimal = 0x6E;

constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;  // 9

// Ctrl plus whatever else the layout needs for the character.
BYTE FlagsForCharacter(SHORT scan) {
  BYTE flags = kCtrl;
  if (scan == -1) return flags;
  // The high byte holds the shift state: 1 Shift, 2 Ctrl, 4 Alt. On a US layout '<' is 0x01BC,
  // Shift and the comma key, so the flags become 9 | FSHIFT (4) = 13, and InitAccelerator takes
  // 0xBC as the key.
  const int shift_state = (scan >> 8) & 0xFF;
  if (shift_state & 1) flags |= FSHIFT;
  if (shift_state & 2) flags |= FCONTROL;
  if (shift_state & 4) flags |= FALT;
  return flags;
}

// The upper-case menu letter of a label text, or the default.
WORD LetterOf(const char* key, char fallback) {
  const char letter = KrLanguageTable::GetInstance().GetMnemonic(key, std::string(1, fallback));
  if (letter == 0) return static_cast<WORD>(fallback);
  return static_cast<WORD>(std::toupper(static_cast<unsigned char>(letter)));
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

KrFormServerProcess::KrFormServerProcess(EndHandler onEnd) : m_onEnd(std::move(onEnd)) {
  g_current = this;
  OpenLog();
}

KrFormServerProcess::~KrFormServerProcess() {
  // Shutdown comes before the log closes and before g_current is cleared, so what it destroys can
  // still find the process and log.
  Shutdown();
  try {
    m_log.CloseFile();
  } catch (const QException&) {
    // Nothing is left to tell about a log that cannot be closed.
  }
  if (g_current == this) g_current = nullptr;
}

KrFormServerProcess* KrFormServerProcess::Current() {
  return g_current;
}

// Unlisted levels, 4 among them, get mask 1. 15 sets bits 0 to 3, 23 sets bits 0 to 2 and 4, and
// the value for level 5 sets every bit.
int KrFormServerProcess::LevelMaskFor(DWORD logLevel) {
  switch (logLevel) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 15;
    case 3:
      return 23;
    case 5:
      return static_cast<int>(0xFFFFFFFFu);
    default:
      return 1;
  }
}

void KrFormServerProcess::OpenLog() {
  // Without a private temporary folder the run has no log: anywhere else could be shared with
  // others, or be wherever the program happened to start.
  const std::string folder = KrSettings::GetTempFolder();
  if (folder.empty()) return;
  const std::string prefix = folder + "KrFormServer";
  auto name = [&](int n) { return prefix + std::to_string(n) + ".log"; };
  // An existing number 9 marks the set as full, so all ten names are deleted and counting
  // restarts. A file that cannot be deleted still exists and is passed over below. With only 0 to
  // 3 present, the run gets KrFormServer4.log.
  if (FileExists(name(9))) {
    for (int n = 0; n <= 9; ++n) DeleteFileA(name(n).c_str());
  }
  // Each file is created new; a number another start took meanwhile is skipped.
  for (int n = 0; n <= 9 && !m_hasLog; ++n) {
    if (FileExists(name(n))) continue;
    try {
      m_log.OpenNew(name(n));
      m_hasLog = true;
      m_logPath = name(n);
    } catch (const QException&) {
    }
  }
  // One last try with number 0, which may have come free since the loop. If that fails too,
  // m_hasLog stays false and Log drops every line.
  if (!m_hasLog) {
    try {
      m_log.OpenNew(name(0));
      m_hasLog = true;
      m_logPath = name(0);
    } catch (const QException&) {
      return;
    }
  }
  m_log.SetLevelMask(LevelMaskFor(KrSettings::GetLogLevel()));
  m_log.SetOutput(QLog::kOutputFile);
  m_log.TimeFlag() = true;
  m_log.ThreadIdFlag() = true;
}

void KrFormServerProcess::Log(int level, const char* method, const std::string& text) {
  if (!m_hasLog) return;
  std::ostringstream& entry = m_log.BeginEntry(level, method);
  entry << text;
  m_log.EndEntry();
}

bool KrFormServerProcess::InitAccelerator(HACCEL* slot) {
  constexpr const char* kMethod = "KrMainApp::InitAccelerator";
  const SHORT less = VkKeyScanA('<');
  const SHORT greater = VkKeyScanA('>');
  const std::string root = KrSettings::GetInstallRoot();
  // The letters come from the installed language file only; a relative root names no file.
  if (!root.empty() && root.front() == '/') {
    std::string path = root;
    if (path.back() != '/') path += '/';
    path += "zu.lang";
    try {
      KrLanguageTable::GetInstance().Load(path);
    } catch (const QException& e) {
      Log(1, kMethod,
          "LangLoad Error: (" + std::to_string(e.GetFirstInfo().GetErrorCode()) + ") " +
              e.GetFirstInfo().GetDescription());
    }
  } else {
    Log(1, kMethod, "LangLoad Error: (0) no installation folder");
  }
  // The size equals the number of Add calls below, 22; adding or removing one means changing it.
  m_accelerator.SetSize(22);
  m_accelerator.Add(kCtrl, VK_RETURN, kCmdSend);
  m_accelerator.Add(kCtrl, 'D', kCmdDelete);
  m_accelerator.Add(FVIRTKEY | FALT, VK_F4, kCmdClose);
  m_accelerator.Add(FVIRTKEY, VK_ESCAPE, kCmdClose);
  m_accelerator.Add(FVIRTKEY, VK_INSERT, kCmdNone);
  m_accelerator.Add(kCtrl, 'K', kCmdCheckNames);
  m_accelerator.Add(kCtrl | FSHIFT, 'B', kCmdAddressBook);
  m_accelerator.Add(FVIRTKEY, VK_F1, kCmdHelp);
  m_accelerator.Add(kCtrl, 'A', kCmdSelectAll);
  m_accelerator.Add(FlagsForCharacter(less), static_cast<WORD>(less & 0xFF), kCmdLess);
  m_accelerator.Add(FlagsForCharacter(greater), static_cast<WORD>(greater & 0xFF), kCmdGreater);
  m_accelerator.Add(kCtrl, LetterOf("ReplyMsgWnd.lblReply", 'R'), kCmdReply);
  m_accelerator.Add(kCtrl, LetterOf("ReplyMsgWnd.lblForward", 'F'), kCmdForward);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblUndo", 'Z'), kCmdUndo);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblRedo", 'Y'), kCmdRedo);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblCut", 'X'), kCmdCut);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblCopy", 'C'), kCmdCopy);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblPaste", 'P'), kCmdPaste);
  // Ctrl+N stays bound in every language, beside the label's own letter two lines down. When that
  // letter is N too, the same key appears twice with the same command, so their order does not
  // matter.
  m_accelerator.Add(kCtrl, 'N', kCmdNewMessage);
  m_accelerator.Add(kCtrl, kVkDecimal, kCmdNewMessage);
  m_accelerator.Add(kCtrl, LetterOf("NewMsgWnd.lblNew", 'N'), kCmdNewMessage);
  m_accelerator.Add(kCtrl, LetterOf("SentMsgWnd.lblDelete", 'D'), kCmdDelete);
  return m_accelerator.Register(slot);
}

bool KrFormServerProcess::TranslateAccelerator(MSG* msg) const {
  const HACCEL table = m_accelerator.GetHandle();
  // The range includes WM_SYSKEYDOWN (0x104), which carries Alt combinations; without it Alt+F4
  // would not be seen. While the table has no handle, nothing is translated.
  if (table == nullptr || msg->message < WM_KEYFIRST || msg->message > 0x108) return false;
  return TranslateAcceleratorA(msg->hwnd, table, msg) != 0;
}

// The first taker ends the chain, as a message handled twice would act twice. Accelerators come
// before IsDialogMessageA, which could otherwise take Escape for itself. That call also translates
// and dispatches what it accepts, so such a message must not go on to DispatchMessageA.
void KrFormServerProcess::DispatchInProgramOrder(MSG* msg) const {
  const bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  if (key && AfxPreTranslateMessage(msg)) return;
  if (TranslateAccelerator(msg)) return;
  if (IsDialogMessageA(GetActiveWindow(), msg)) return;
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

// Rows are window class and title, tried in order. A null class matches any class, so the second
// and fourth rows look for a window titled with the text that the row before uses as class name.
// Null is returned when no row matches.
HWND KrFormServerProcess::FindAddinWindow() {
  static const char* const kSearch[][2] = {
      {"Korvanta Outlook Utility window version 4.0", "KrOutlookUtilitywindow"},
      {nullptr, "Korvanta Outlook Utility window version 4.0"},
      {"Korvanta Brevix Outlook Utility window version 1.0", "Brevix Outlook Utility window"},
      {nullptr, "Korvanta Brevix Outlook Utility window version 1.0"},
  };
  for (const auto& pair : kSearch) {
    if (HWND window = FindWindowA(pair[0], pair[1])) return window;
  }
  return nullptr;
}

void KrFormServerProcess::ShowCriticalError(HWND owner) {
  MessageBoxA(owner, m_criticalText.c_str(), m_appName.c_str(),
              MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR);
}

// The box comes before Shutdown, as its owner may be the utility window that Shutdown deletes.
// m_started is still false during Initialize, so that window's destruction does not call the end
// handler.
bool KrFormServerProcess::FailStart(HWND owner) {
  ShowCriticalError(owner);
  Shutdown();
  return false;
}

bool KrFormServerProcess::Initialize() {
  constexpr const char* kMethod = "KrMainApp::Initialize";
  Log(4, kMethod, "");
  CBranding& branding = GetBranding();
  // Branding comes first because each failure box below takes its title and text from it.
  branding.Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  m_appName = branding.GetText("Main.txtApplicationName", "<appname>");
  m_criticalText = branding.GetText("Message.txtCriticalError", "A critical error has occurred.");

  try {
    QFileVersion richEdit("riched20.dll");
    (void)richEdit;
  } catch (const QException&) {
    Log(1, kMethod, "Could not get version of riched20.dll. Using standard edit box.");
  }

  KrCountryCodesWrapper& countryCodes = KrCountryCodesWrapper::GetInstance();
  countryCodes.Initialize(kCountryCodesKey);
  if (countryCodes.InitLibrary() != 0) {
    Log(1, kMethod, "Could not initialize KrCountryCodes.dll");
    return FailStart(nullptr);
  }

  m_utilityWindow = new KrUtilityWin();
  m_utilityWindow->Create(static_cast<QWinBase*>(nullptr));
  m_publishedUtilityWindow = m_utilityWindow;
  const HWND utility = m_utilityWindow->GetHwnd();

  m_addinWindow = FindAddinWindow();
  if (m_addinWindow == nullptr) {
    Log(1, kMethod, "Could not find the Brevix Outlook Utility Window, will destroy KrUtilityWin");
    return FailStart(utility);
  }

  MAPIINIT_0 init{};
  init.ulVersion = 0;
  init.ulFlags = MAPI_MULTITHREAD_NOTIFICATIONS;
  const HRESULT hr = MAPIInitialize(&init);
  if (FAILED(hr)) {
    Log(1, kMethod, "Could not initialize MAPI, will destroy KrUtilityWin, hr=" + Hex(hr));
    return FailStart(utility);
  }
  // Set only after success, since MAPIUninitialize must be called once for each successful
  // MAPIInitialize.
  m_mapiStarted = true;

  m_factory = MakeClassFactory();

  Gdiplus::GdiplusStartupInput input;
  if (m_gdiplusToken == 0) Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
  m_started = true;
  return true;
}

KrClassFactory* KrFormServerProcess::MakeClassFactory() {
  return new KrClassFactory(CLSID_KrFormServer);
}

// Can be called again, as by the destructor after FailStart: each part is tested first, and its
// member is cleared before the part is destroyed, so a call coming back meanwhile does not find
// it. The factory, the window and the address book are let go before MAPI is closed.
void KrFormServerProcess::Shutdown() {
  // Nothing may ask the window to close while the factory goes.
  m_publishedUtilityWindow = nullptr;
  if (m_factory != nullptr) {
    KrClassFactory* factory = m_factory;
    m_factory = nullptr;
    delete factory;
  }
  if (m_utilityWindow != nullptr) {
    KrUtilityWin* window = m_utilityWindow;
    m_utilityWindow = nullptr;
    delete window;
  }
  if (m_addressBook != nullptr) {
    IKrAddressBook* book = m_addressBook;
    m_addressBook = nullptr;
    book->Release();
  }
  if (m_mapiStarted) {
    m_mapiStarted = false;
    MAPIUninitialize();
  }
  if (m_gdiplusToken != 0) {
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
  }
}

// The list takes no reference: a listed form stays only as long as others hold it, and its
// destructor takes it off the list.
void KrFormServerProcess::AddFormServer(KrFormServer* form) {
  std::ostringstream text;
  text << "pFormServer: " << static_cast<const void*>(form);
  Log(4, "KrMainApp::AddFormServer", text.str());
  m_forms.push_back(form);
}

void KrFormServerProcess::RemoveFormServer(KrFormServer* form) {
  std::ostringstream text;
  text << "pFormServer: " << static_cast<const void*>(form)
       << ", FormserverCount: " << m_forms.size();
  Log(4, "KrMainApp::RemoveFormServer", text.str());
  auto it = std::find(m_forms.begin(), m_forms.end(), form);
  if (it != m_forms.end()) m_forms.erase(it);
}

// Compares addresses without touching the form, so it may be asked about one that is already
// destroyed.
bool KrFormServerProcess::IsListed(const KrFormServer* form) const {
  return std::find(m_forms.begin(), m_forms.end(), form) != m_forms.end();
}

// Each walk below goes over a snapshot: a form's turn may close forms (which leave the list from
// their destructors) or show a box that lets another command in. A form removed meanwhile is
// skipped, and each form is held for its turn so it cannot go while it runs.
template <typename Turn>
static void ForEachForm(KrFormServerProcess& process, const std::vector<KrFormServer*>& snapshot,
                        Turn turn) {
  // If the snapshot is A, B, C and A's turn destroys B, B is skipped and C still gets its turn. A
  // form added meanwhile is not in the snapshot and gets none.
  for (KrFormServer* form : snapshot) {
    if (!process.IsListed(form)) continue;
    form->AddRef();
    turn(form);
    form->Release();
  }
}

void KrFormServerProcess::UpdateStatusWindow(const char* messageId, const char* recipients,
                                             const char* statuses) {
  Log(4, "KrMainApp::UpdateStatusWindow", "");
  const std::vector<KrFormServer*> snapshot = m_forms;
  ForEachForm(*this, snapshot, [&](KrFormServer* form) {
    form->UpdateStatusWindow(messageId, recipients, statuses);
  });
}

void KrFormServerProcess::NotifyAccountChanges() {
  Log(4, "KrMainApp::NotifyAccountChanges", "size: " + std::to_string(m_forms.size()));
  const std::vector<KrFormServer*> snapshot = m_forms;
  ForEachForm(*this, snapshot, [](KrFormServer* form) {
    if (form->WantsAccountChanges()) form->NotifyAccountChanges();
  });
}

void KrFormServerProcess::CloseAllWindows() {
  Log(4, "KrMainApp::CloseAllWindows", "size: " + std::to_string(m_forms.size()));
  const std::vector<KrFormServer*> snapshot = m_forms;
  // A form that is submitting only notes the close and may therefore still be listed when this
  // returns.
  ForEachForm(*this, snapshot, [](KrFormServer* form) { form->CmdCloseEx(SAVEOPTS_NOSAVE, true); });
}

// The book is made at the first request and shared; the process keeps its own reference until
// Shutdown. Only an empty *holder can be filled: one that already has a book is released, cleared
// and answered with E_FAIL. Failing to make the book gives E_FAIL too.
HRESULT KrFormServerProcess::GetAddressBook(IKrAddressBook** holder) {
  constexpr const char* kMethod = "KrMainApp::GetAddressBook";
  if (holder == nullptr) return E_INVALIDARG;
  try {
    if (*holder == nullptr) {
      if (m_addressBook == nullptr) {
        IKrAddressBook* book = nullptr;
        const HRESULT hr =
            Utils::GetComObject(kProgIdKrAddressBookW, IID_IKrAddressBook,
                                reinterpret_cast<void**>(&book), CLSCTX_INPROC_SERVER);
        if (FAILED(hr) || book == nullptr) {
          Log(1, kMethod, "Failed to create the addressbook:" + Hex(hr));
        } else {
          std::ostringstream text;
          text << "Succeeded to create the addressbook:" << Hex(hr) << ": "
               << static_cast<const void*>(book);
          Log(4, kMethod, text.str());
          const LONG mode = KrABModeFromPreferredAB(KrSettings::GetPreferredAB(1));
          if (book->Initialize(mode) == S_OK) {
            m_addressBook = book;
          } else {
            // Not kept: the next caller tries again.
            Log(1, kMethod, "Failed to initialize the addressbook");
            book->Release();
          }
        }
      }
      if (m_addressBook != nullptr) {
        // This reference is the caller's, to be released by it; m_addressBook keeps its own.
        m_addressBook->AddRef();
        *holder = m_addressBook;
        return S_OK;
      }
    }
  } catch (...) {
    Log(1, kMethod, "GetAddressBook Failed in exception");
  }
  if (*holder != nullptr) {
    (*holder)->Release();
    *holder = nullptr;
  }
  return E_FAIL;
}

// Hands the published window out once: a second call, or one after Shutdown has begun, gets null.
// Ownership stays with m_utilityWindow, so the caller must not delete it.
KrUtilityWin* KrFormServerProcess::TakeUtilityWindowForClose() {
  KrUtilityWin* window = m_publishedUtilityWindow;
  m_publishedUtilityWindow = nullptr;
  return window;
}

void KrFormServerProcess::OnUtilityWindowDestroyed() {
  m_publishedUtilityWindow = nullptr;
  if (!m_started || m_ended) return;
  // Set before the handler runs, so a second notice arriving from within it, or later, returns
  // above.
  m_ended = true;
  if (m_onEnd) m_onEnd();
}
