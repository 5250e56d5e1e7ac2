// The mail client's side of the forms in kr_host: a profile logged on in the sandbox, one current
// item of the SMS outbox, and one open form of the form server hosted in this process, with its
// message site, view context and a view sink that prints what the form reports.
//
//   item sms|mms            a new "IPM.Note.Brevix" item in the SMS outbox, made current
//   item-set NAME VALUE     comment TEXT | body TEXT | sender TEXT | submit +S|-S |
//                           0x8004 TEXT | 0x8028 0x8034 0x8048 0x8058 0x8100 NUMBER
//   item-show               the current item's values and recipients, and the outbox's count
//   open VERB               the form class's object makes a form; the sink is advised; InitNew
//                           for an item made here and not opened yet, else Load; the view
//                           context; DoVerb
//   site-status BITS        the site status of this and later sites
//   view-status BITS        the view status of this and later view contexts (the form is told)
//   form shutdown OPTIONS   IMAPIForm::ShutdownForm
//   form delete [quiet]     the form's delete command
//   form render PATH        the form's frame window as a PNG
//   form release            lets go of the form (the sink stays and keeps printing)
//   wait-sink NAME SECONDS  waits for the sink's next notice NAME (OnShutdown ...)
//
// Main thread only; every wait pumps the thread's queue so the hosted form server works.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mapi/form_interfaces.h"
#include "platform/mapi/mapi.h"
#include "platform/window/message.h"

namespace krhost {

class HostSite;
class HostViewContext;
class HostViewSink;

class HostForms {
 public:
  // `pump` waits up to the milliseconds given for the thread's messages and runs them.
  explicit HostForms(std::function<void(DWORD milliseconds)> pump);
  ~HostForms();
  HostForms(const HostForms&) = delete;
  HostForms& operator=(const HostForms&) = delete;

  // Loads the fixture as the sandbox's default profile and logs on; prints what happened.
  bool LogOn(const std::string& fixturePath);
  // Lets go of everything and logs off.
  void LogOff();

  // One command (the words of its line); false when the run cannot go on.
  bool Run(const std::vector<std::string>& words);
  // What the add-in writes into an item for an engine notice and passes on with command 4.
  struct StatusUpdate {
    std::string guid;
    std::string recipients;          // the numbers, ";" separated
    std::string statuses;            // each recipient's status text, same order
    std::vector<std::string> lines;  // one per recipient, for the transcript
  };
  // The message of the envelope written into its item (found by the envelope's entry id): the
  // recipients' status texts and labels, the status label as the comment (the failure text for
  // an error), the status and the envelope; then saved. False when there is no such item or it
  // could not be written.
  bool WriteBack(const std::string& envelope, StatusUpdate* update);
  // A new item of the kind (0 SMS, 4 MMS) opened in a new form, as the add-in does.
  bool Compose(LONG kind);
  // The current item's message identifier; empty when it has none.
  std::string CurrentGuid();
  // The current item's entry id in hexadecimal, as the engine's envelope names it.
  std::string CurrentEntryId();
  // Waits for the sink's next notice NAME; false when it did not come within the seconds.
  bool WaitSink(const std::string& name, uint32_t seconds);
  // Waits for the sink's next notice of any of the names; the one seen, or "" when none came
  // within the seconds.
  std::string WaitSinkAny(const std::vector<std::string>& names, uint32_t seconds);
  // Message 1124 with wParam 5 at the add-in's window: from this process or a KrFormServer
  // program of this user it opens a new compose form (lParam 1 SMS, 4 MMS). True when taken.
  bool TakeOpenRequest(WPARAM wParam, LPARAM lParam, const platform::MessageSender& sender);
  // Lets go of the open form, its site and view context (the sink stays).
  void ReleaseForm();

 private:
  bool NewItem(LONG kind);
  bool SetItemValue(const std::string& name, const std::string& value);
  void ShowItem();
  bool Open(LONG verb);
  IMAPIForm* Form() const { return m_form; }

  std::function<void(DWORD)> m_pump;
  IMAPISession* m_session = nullptr;
  IMsgStore* m_store = nullptr;
  IMAPIFolder* m_outbox = nullptr;
  IMessage* m_item = nullptr;
  bool m_itemIsNew = false;
  IPersistMessage* m_persist = nullptr;
  IMAPIForm* m_form = nullptr;
  HostSite* m_site = nullptr;
  HostViewContext* m_context = nullptr;
  HostViewSink* m_sink = nullptr;
  size_t m_sinkSeen = 0;
  ULONG m_siteStatus = 0;
  ULONG m_viewStatus = 0;
  bool m_siteStatusSet = false;
  bool m_loggedOn = false;
};

}  // namespace krhost
