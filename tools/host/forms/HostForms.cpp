/*
 * Carries out text commands against a logged-on MAPI session: it creates and edits one current
 * item in the outbox, opens that item in a form made by the class factory of the form server in
 * this process, and prints each outcome as a line. LogOn has to come first, because Run refuses
 * every command while there is no session. Open builds the form with its site and view context,
 * and ReleaseForm takes those down again, while the sink lives on until LogOff. The interface
 * members are raw counted pointers, which Drop releases and clears.
 */
#include "tools/host/forms/HostForms.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/store/CStore.h"
#include "formserver/frame/KrClassFactory.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "platform/base/filetime.h"
#include "platform/controls/decorated_render.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/window/window.h"
#include "tools/host/forms/HostSite.h"

namespace krhost {

namespace {

// Flushed after each line, so that a reader on a pipe sees the line when it is printed and not
// when the buffer fills.
void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Only S_OK is printed by name. Another success code keeps its number, so S_FALSE comes out as
// 0x00000001 and can be told apart.
std::string Result(const std::string& what, HRESULT hr) {
  char value[16];
  std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(hr));
  return what + ": " + (hr == S_OK ? std::string("S_OK") : std::string(value));
}

template <class T>
void Drop(T*& p) {
  // The caller's pointer is cleared before Release runs, so code that Release sets off and that
  // comes back to the same member finds null and not an object on its way out.
  if (p != nullptr) {
    T* held = p;
    p = nullptr;
    held->Release();
  }
}

// Base 0 lets strtol read hexadecimal and octal too: "0x10" gives 16 and "010" gives 8. Empty text
// or trailing characters, as in "12a", are refused and leave *out untouched, so a caller that
// ignores the result keeps the value it set beforehand.
bool ParseLong(const std::string& text, LONG* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != 0) return false;
  *out = static_cast<LONG>(value);
  return true;
}

// The executable's file name of a process of this user; empty when it cannot be read.
std::string ProgramOf(DWORD pid) {
  // With an error_code, read_symlink reports a process that has ended or may not be inspected
  // through the code and does not throw.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : exe.filename().string();
}

}  // namespace

HostForms::HostForms(std::function<void(DWORD)> pump) : m_pump(std::move(pump)) {}

// LogOff may have run already. Its steps each check for null or for the flag, so a second run does
// nothing.
HostForms::~HostForms() {
  LogOff();
}

// When this returns false, whatever was acquired so far stays in the members; LogOff, at the
// latest from the destructor, gives it back.
bool HostForms::LogOn(const std::string& fixturePath) {
  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  if (!platform::mapi::LoadFixtureFile("Default", fixturePath, &error)) {
    Print("profile: " + error);
    return false;
  }
  HRESULT hr = MAPIInitialize(nullptr);
  if (FAILED(hr)) {
    Print(Result("profile: MAPIInitialize", hr));
    return false;
  }
  // Records that MAPIInitialize succeeded, not that the logon did. It is set before the next steps
  // so that LogOff calls the matching MAPIUninitialize even if one of them fails.
  m_loggedOn = true;
  // No profile name is passed: MAPI_USE_DEFAULT picks the default profile, which is why the
  // fixture has to be loaded under that name before this call.
  hr = MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS,
                   &m_session);
  if (FAILED(hr)) {
    Print(Result("profile: MAPILogonEx", hr));
    return false;
  }
  CStore store(m_session);
  hr = store.Initialize(m_session);
  // The call gets the address of m_store as well as m_outbox, as Open passes both on to each site
  // it makes.
  if (SUCCEEDED(hr)) hr = store.OpenFolder(CStore::kSmsOutbox, &m_outbox, TRUE, &m_store);
  if (FAILED(hr)) {
    Print(Result("profile: the SMS outbox", hr));
    return false;
  }
  Print("profile: logged on");
  return true;
}

// Goes from the inside out: the form and its helpers, then item, folder and store, then the
// session, and MAPIUninitialize last, because MAPI objects must not be released after the library
// has been shut down.
void HostForms::LogOff() {
  ReleaseForm();
  Drop(m_sink);
  Drop(m_item);
  Drop(m_outbox);
  Drop(m_store);
  if (m_session != nullptr) {
    m_session->Logoff(0, 0, 0);
    Drop(m_session);
  }
  if (m_loggedOn) {
    MAPIUninitialize();
    m_loggedOn = false;
  }
}

void HostForms::ReleaseForm() {
  // The site and the view context are counted objects and may outlive this call through references
  // held elsewhere, so both are told to forget the form before its references go.
  if (m_site != nullptr) m_site->SetForm(nullptr);
  if (m_context != nullptr) m_context->SetForm(nullptr);
  Drop(m_form);
  Drop(m_persist);
  Drop(m_context);
  Drop(m_site);
}

// False means that the run should stop: no session, an item that could not be made, item-set
// without an item, or a wait that ran out. Failures inside open and the form commands are printed
// and still give true. Words are taken by position, so the caller must pass the ones a command
// needs; only the value of item-set and the extra word of form delete are optional.
bool HostForms::Run(const std::vector<std::string>& words) {
  if (m_session == nullptr) {
    Print(words[0] + ": no profile (kr_host --profile FIXTURE)");
    return false;
  }
  const std::string& name = words[0];
  if (name == "item") return NewItem(words[1] == "mms" ? 4 : 0);
  if (name == "item-set") return SetItemValue(words[1], words.size() > 2 ? words[2] : "");
  if (name == "item-show") {
    ShowItem();
    return true;
  }
  if (name == "open") {
    LONG verb = 0;
    ParseLong(words[1], &verb);
    return Open(verb);
  }
  if (name == "site-status" || name == "view-status") {
    LONG bits = 0;
    ParseLong(words[1], &bits);
    if (name == "site-status") {
      m_siteStatus = static_cast<ULONG>(bits);
      // Tells "never set" from "set to 0". Until a site-status command has run, a new site keeps
      // the status it starts with.
      m_siteStatusSet = true;
      if (m_site != nullptr) m_site->siteStatus = m_siteStatus;
    } else {
      m_viewStatus = static_cast<ULONG>(bits);
      if (m_context != nullptr) {
        m_context->viewStatus = m_viewStatus;
        // This is the sink given to the context through SetAdviseSink, not m_sink. Without
        // OnChange the form would learn of the new bits only when it next asks for the view
        // status.
        if (IMAPIFormAdviseSink* sink = m_context->AdviseSink()) sink->OnChange(m_viewStatus);
      }
    }
    Print(name + ": " + words[1]);
    return true;
  }
  // Handled before the check for an open form, since a notice can still be waited for after the
  // form has been released.
  if (name == "wait-sink") {
    LONG seconds = 0;
    ParseLong(words[2], &seconds);
    return WaitSink(words[1], static_cast<uint32_t>(seconds));
  }
  // form ...
  if (m_form == nullptr) {
    Print("form " + words[1] + ": no form open");
    return true;
  }
  if (words[1] == "shutdown") {
    LONG options = 0;
    ParseLong(words[2], &options);
    Print(Result("ShutdownForm", m_form->ShutdownForm(static_cast<ULONG>(options))));
  } else if (words[1] == "delete") {
    // The cast holds only because m_persist comes from the form server's own class factory, whose
    // objects are KrFormServer; a form from elsewhere must not be stored there.
    auto* form = static_cast<KrFormServer*>(m_persist);
    // Any third word counts as quiet, whatever it says.
    Print(Result("CmdDelete", form->CmdDelete(words.size() > 2 ? TRUE : FALSE)));
  } else if (words[1] == "render") {
    auto* form = static_cast<KrFormServer*>(m_persist);
    HWND window = form->GetFrameHwnd();
    const bool rendered = window != nullptr && platform::RenderDecoratedToPng(window, words[2]);
    Print(std::string("form render: ") + (rendered ? "written" : "no frame window"));
  } else if (words[1] == "release") {
    // Gives up the references only; ShutdownForm is not called on this path.
    ReleaseForm();
    Print("form release: done");
  }
  return true;
}

bool HostForms::NewItem(LONG kind) {
  // The old item goes first, so after a failure there is either no current item or one that is
  // only partly filled, and m_itemIsNew is false.
  Drop(m_item);
  HRESULT hr = m_outbox->CreateMessage(nullptr, 0, &m_item);
  if (SUCCEEDED(hr)) {
    SPropValue value{};
    value.ulPropTag = PR_MESSAGE_CLASS;
    value.Value.lpszA = const_cast<LPSTR>(KR_MESSAGE_CLASS);
    hr = m_item->SetProps(1, &value, nullptr);
  }
  KrMAPIUtility utility(m_session);
  if (SUCCEEDED(hr)) hr = utility.SetNamedPropLong(m_item, KrNamedProp(NP_MESSAGE_TYPE), kind);
  // KEEP_OPEN_READWRITE leaves the object writable after the save, which later item-set commands
  // and the form rely on.
  if (SUCCEEDED(hr)) hr = m_item->SaveChanges(KEEP_OPEN_READWRITE);
  // Makes the next Open call InitNew for this item; without it the item would go through Load.
  m_itemIsNew = SUCCEEDED(hr);
  Print(Result(std::string("item ") + (kind == 4 ? "mms" : "sms"), hr));
  return SUCCEEDED(hr);
}

bool HostForms::SetItemValue(const std::string& name, const std::string& value) {
  if (m_item == nullptr) {
    Print("item-set: no item");
    return false;
  }
  KrMAPIUtility utility(m_session);
  HRESULT hr = S_OK;
  auto setText = [&](ULONG tag) {
    SPropValue prop{};
    prop.ulPropTag = tag;
    prop.Value.lpszA = const_cast<LPSTR>(value.c_str());
    return m_item->SetProps(1, &prop, nullptr);
  };
  if (name == "comment") {
    hr = setText(PR_COMMENT);
  } else if (name == "body") {
    hr = setText(PR_BODY);
  } else if (name == "sender") {
    hr = setText(PR_SENT_REPRESENTING_NAME);
  } else if (name == "submit") {
    LONG seconds = 0;
    // For an empty value, value[0] is the terminating null, so nothing is cut off, ParseLong
    // refuses the text and seconds stays 0: the submit time becomes the present.
    ParseLong(value.substr(value[0] == '+' ? 1 : 0), &seconds);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SPropValue prop{};
    prop.ulPropTag = PR_CLIENT_SUBMIT_TIME;
    // A FILETIME counts 100-nanosecond ticks, ten million to the second, so "-60" moves the time
    // back by 600,000,000 ticks. The product is taken in 64 bits because 32 would overflow beyond
    // 214 seconds.
    prop.Value.ft = platform::FileTimeFromTicks(platform::FileTimeTicks(now) +
                                                static_cast<std::int64_t>(seconds) * 10000000LL);
    hr = m_item->SetProps(1, &prop, nullptr);
  } else if (name == "0x8004") {
    ULONG tag = 0;
    hr = utility.GetNamedPropTag(m_item, KrNamedProp(NP_MSG_GUID), &tag);
    // The tag of a named property has to be looked up at run time; its type is then set to match
    // the 8-bit text that setText writes.
    if (SUCCEEDED(hr)) hr = setText(CHANGE_PROP_TYPE(tag, PT_STRING8));
  } else {
    // Any other name is read as the number of a named property and written as a long: "0x8034"
    // becomes 32820.
    LONG id = 0;
    LONG number = 0;
    ParseLong(name, &id);
    ParseLong(value, &number);
    hr = utility.SetNamedPropLong(m_item, KrNamedProp(id), number);
  }
  if (SUCCEEDED(hr)) hr = m_item->SaveChanges(KEEP_OPEN_READWRITE);
  Print(Result("item-set " + name, hr));
  // A failed write has been printed and does not end the run; only a missing item does.
  return true;
}

void HostForms::ShowItem() {
  if (m_item != nullptr) {
    // A property that is missing or is not 8-bit text shows as a bare dash, while an empty text
    // shows as a pair of quotes.
    auto text = [&](ULONG tag) {
      LPSPropValue value = nullptr;
      std::string out = "-";
      if (HrGetOneProp(m_item, tag, &value) == S_OK && PROP_TYPE(value->ulPropTag) == PT_STRING8)
        out = "\"" + std::string(value->Value.lpszA) + "\"";
      MAPIFreeBuffer(value);
      return out;
    };
    KrMAPIUtility utility(m_session);
    auto named = [&](LONG id) {
      LPSPropValue value = nullptr;
      BOOL exists = FALSE;
      std::string out = "-";
      if (utility.GetNamedProp(m_item, KrNamedProp(id), &value, &exists, 0) == S_OK && exists) {
        if (PROP_TYPE(value->ulPropTag) == PT_LONG) out = std::to_string(value->Value.l);
        if (PROP_TYPE(value->ulPropTag) == PT_STRING8) out = value->Value.lpszA;
      }
      MAPIFreeBuffer(value);
      return out;
    };
    Print("item: comment " + text(PR_COMMENT) + " body " + text(PR_BODY) + " 0x8004 " +
          named(NP_MSG_GUID) + " 0x8034 " + named(NP_FORM_STATE) + " 0x8048 " +
          named(NP_MESSAGE_TYPE) + " 0x8100 " + named(NP_MESSAGE_STATUS));
    // The recipients' status texts and labels, as the submission and the add-in keep them.
    Print("item: statuses 0x8012 " + named(NP_RECIP_STATUS_TEXTS) + " 0x8014 " +
          named(NP_RECIP_STATUS_LABELS));
    LPMAPITABLE table = nullptr;
    if (m_item->GetRecipientTable(0, &table) == S_OK) {
      LPSRowSet rows = nullptr;
      if (HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows) == S_OK) {
        for (ULONG i = 0; i < rows->cRows; ++i) {
          const SRow& row = rows->aRow[i];
          LPSPropValue name = PpropFindProp(row.lpProps, row.cValues, PR_DISPLAY_NAME);
          LPSPropValue type = PpropFindProp(row.lpProps, row.cValues, PR_ADDRTYPE);
          Print(std::string("item: recipient ") +
                (name && PROP_TYPE(name->ulPropTag) == PT_STRING8 ? name->Value.lpszA : "-") + " " +
                (type && PROP_TYPE(type->ulPropTag) == PT_STRING8 ? type->Value.lpszA : "-"));
        }
        // Frees the rows with their properties, so the name and type pointers are good only inside
        // the loop.
        FreeProws(rows);
      }
      table->Release();
    }
  }
  // Read even when there is no current item. If the table cannot be had, the count stays 0.
  LPMAPITABLE contents = nullptr;
  ULONG count = 0;
  if (m_outbox->GetContentsTable(0, &contents) == S_OK) {
    contents->GetRowCount(0, &count);
    contents->Release();
  }
  Print("outbox: " + std::to_string(count) + " item(s)");
}

// Returns true on every path, failures included, so a caller that needs a form has to look at
// m_form afterwards, as Compose does.
bool HostForms::Open(LONG verb) {
  KrFormServerProcess* process = KrFormServerProcess::Current();
  KrClassFactory* factory = process != nullptr ? process->GetClassFactory() : nullptr;
  if (factory == nullptr) {
    Print("open: no form server (formserver start)");
    return true;
  }
  if (m_item == nullptr) {
    Print("open: no item");
    return true;
  }
  // Done only after the checks above, so an open that cannot start leaves the present form alone.
  ReleaseForm();
  HRESULT hr =
      factory->CreateInstance(nullptr, IID_IPersistMessage, reinterpret_cast<void**>(&m_persist));
  // m_persist and m_form are two references on the same object through different interfaces, and
  // ReleaseForm drops both. It also cleans up when only the first was obtained.
  if (SUCCEEDED(hr))
    hr = m_persist->QueryInterface(IID_IMAPIForm, reinterpret_cast<void**>(&m_form));
  if (FAILED(hr)) {
    Print(Result("open: CreateInstance", hr));
    ReleaseForm();
    return true;
  }
  // The site takes its own references, so NewItem can replace m_item later while this form keeps
  // the message it was opened with.
  m_site = new HostSite(m_session, m_store, m_outbox, m_item);
  if (m_siteStatusSet) m_site->siteStatus = m_siteStatus;
  m_site->SetForm(m_persist);
  m_context = new HostViewContext(m_site);
  m_context->viewStatus = m_viewStatus;
  m_context->SetForm(m_persist);
  // Made once and reused for later forms, so its list of notices runs on and m_sinkSeen stays a
  // valid position in it.
  if (m_sink == nullptr) {
    m_sink = new HostViewSink([](const std::string& notice) { Print("sink: " + notice); });
  }
  // The sink is advised first, so it hears the form take its item.
  ULONG connection = 0;
  hr = m_form->Advise(m_sink, &connection);
  if (FAILED(hr)) Print(Result("Advise", hr));
  if (m_itemIsNew) {
    hr = m_persist->InitNew(m_site, m_item);
    Print(Result("InitNew", hr));
    // Cleared whether or not InitNew succeeded: an item gets InitNew once, and later opens use
    // Load.
    m_itemIsNew = false;
  } else {
    LPSPropValue flags = nullptr;
    // An item without readable message flags is loaded as an unsent one.
    ULONG messageFlags = MSGFLAG_UNSENT;
    if (HrGetOneProp(m_item, PR_MESSAGE_FLAGS, &flags) == S_OK) messageFlags = flags->Value.l;
    MAPIFreeBuffer(flags);
    hr = m_persist->Load(m_site, m_item, 0, messageFlags);
    Print(Result("Load", hr));
  }
  hr = m_form->SetViewContext(m_context);
  if (SUCCEEDED(hr)) hr = m_form->DoVerb(verb, m_context, 0, nullptr);
  Print(Result("DoVerb " + std::to_string(verb), hr));
  auto* form = static_cast<KrFormServer*>(m_persist);
  // A verb need not leave a frame window, and then no frame line is printed.
  if (HWND window = form->GetFrameHwnd()) {
    char title[128] = {};
    GetWindowTextA(window, title, sizeof title);
    Print(std::string("frame: \"") + title + "\"");
  }
  return true;
}

bool HostForms::TakeOpenRequest(WPARAM wParam, LPARAM lParam,
                                const platform::MessageSender& sender) {
  // False leaves the message to the caller and prints nothing.
  if (wParam != 5) return false;
  const bool self = sender.process_id == static_cast<DWORD>(getpid());
  // A sender outside this process must pass both tests, the same user and the program's file name;
  // either one alone is not enough.
  const bool program = sender.user_id == getuid() && ProgramOf(sender.process_id) == "KrFormServer";
  if (!self && !program) return false;
  if (m_session == nullptr) {
    Print("message 1124 5: no profile");
    // The message counts as taken although nothing can be opened without a profile.
    return true;
  }
  // Only 4 selects MMS; every other lParam, 1 among them, gives an SMS item.
  Print("message 1124 5: a new " + std::string(lParam == 4 ? "MMS" : "SMS"));
  if (NewItem(lParam == 4 ? 4 : 0)) Open(EXCHIVERB_OPEN);
  return true;
}

}  // namespace krhost
