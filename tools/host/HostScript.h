// The mail-client stand-in's script: one command a line, read whole before anything runs, so a
// mistyped line never leaves a half-played script behind. Blank lines and lines starting with "#"
// are skipped.
//
//   sms TO,TO,... TEXT [at +SECONDS] [nocommit]   a new SMS, due SECONDS from now when "at" is
//   given;
//                                                  handed in without asking the engine to send when
//                                                  "nocommit" is given
//   commit                     asks the engine to send what it holds
//   modify [TEXT]              hands the last SMS in again, with TEXT as its new text when given
//   remove MASK                removes the last SMS (lookup mask, decimal or 0x hexadecimal)
//   find                       looks the last SMS up
//   notify CODE                an event code for the engine's core
//   query-account              asks for an account update
//   isidle                     asks whether the engine is idle
//   wait-final SECONDS         waits until every known message is final
//   wait-status STATUS SECONDS waits until the last SMS reaches STATUS
//   uninit                     orderly engine tear-down
//   release                    lets go of the engine's objects
//   kill-engine                kills the engine's process (no tear-down at all)
//   formserver start|stop      starts the form server in this process; its orderly end
//   addin-send 4 ID "RECIPIENTS" "STATUSES"
//                              the add-in's status update for a message (texts in double quotes
//                              may hold blanks or be empty)
//   addin-send COMMAND         any other add-in command without a payload (5 close all, 8 the
//                              account changed)
//   register first|again       the account registration (first: after the welcome dialog)
//   about                      the engine's about dialog over the utility window
//   options                    the engine's options sheet over the utility window
//   signatures                 the engine's signature manager over the utility window
//   templates                  the engine's template manager over the utility window
//   usage-reminder             the usage reminder, when one is due
//   email-notifications        the engine's e-mail notification dialog over the utility window
//   delivery-status            the delivery status of the last SMS (its envelope as the engine
//                              holds it now) over the utility window
//   delivery-status-file FILE  the delivery status of the envelope in FILE
//   client-update [force]      asks the server for a newer client (no parent window)
//   try-update                 shows the answer of the last check over the utility window
//   tray show|hide             shows or hides the engine's notification-area icon
//   click-balloon              clicks the balloon of the engine's icon
//   wait-balloon SECONDS       waits for a balloon newer than the last one printed
//   wait-dialog SECONDS        waits until a dialog of the user's programs opens and closes
//   mail-window [ignore-close] the mail client's main window (class "mspim_wnd32", "Microsoft
//                              Outlook"); WM_CLOSE destroys it and ends kr_host with 0, unless
//                              "ignore-close" is given
//   close-mail-window          destroys that window
//   serve SECONDS              serves this process's windows for at most SECONDS
//   compose sms|mms            what the add-in does for a new message: the engine created and
//                              initialised, the form server started, a new item opened in it
//   wait-submitted SECONDS     waits until that form was submitted and shut down
//   wait-item-final SECONDS    waits until every recipient of that item is final (the engine's
//                              notices are written into the item meanwhile)
//   wait-ui-script SECONDS     serves this process's windows until the UI script (KR_UI_SCRIPT)
//                              has ended, and prints how it ended; fails when it stopped on an
//                              error or still runs after SECONDS
//   item, item-set, item-show, open, site-status, view-status, form, wait-sink
//                              the mail client's side of a form (tools/host/forms/HostForms.h)
// A script of only the mail window's and the form server's commands starts no engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krhost {

enum class CommandKind {
  Sms,
  Commit,
  Modify,
  Remove,
  Find,
  Notify,
  QueryAccount,
  IsIdle,
  WaitFinal,
  WaitStatus,
  Uninit,
  Release,
  KillEngine,
  FormServer,
  AddinSend,
  Forms,
  Register,
  About,
  Options,
  Signatures,
  Templates,
  UsageReminder,
  ClientUpdate,
  TryUpdate,
  Tray,
  ClickBalloon,
  WaitBalloon,
  WaitDialog,
  MailWindow,
  CloseMailWindow,
  Serve,
  EmailNotifications,
  DeliveryStatus,
  DeliveryStatusFile,
  Compose,
  WaitSubmitted,
  WaitItemFinal,
  WaitUiScript,
};

struct HostCommand {
  CommandKind kind = CommandKind::Commit;
  int line = 0;                         // 1-based line of the script
  std::vector<std::string> recipients;  // sms
  std::string text;                     // sms; modify (empty: unchanged)
  bool scheduled = false;               // sms: "at" given
  uint32_t delaySeconds = 0;            // sms: "at +SECONDS"
  bool commit = true;                   // sms: false with "nocommit"
  uint32_t value = 0;                   // remove: mask; notify: code; wait-status: status;
                                        // compose: the message kind (0 SMS, 4 MMS);
                                        // register: 1 first; client-update: 1 force; tray: 1 show
  uint32_t seconds = 0;                 // wait-final, wait-status, wait-balloon, wait-dialog,
                                        // serve, wait-submitted, wait-item-final, wait-ui-script
  bool start = false;                   // formserver: start (else stop)
  std::vector<std::string> texts;       // addin-send 4: identifier, recipients, statuses;
                                        // forms: the command's words;
                                        // delivery-status-file: the file
  bool ignoreClose = false;             // mail-window ignore-close
};

// The longest wait or delay a script may ask for (a year), so a typo cannot park a run for ever.
inline constexpr uint32_t kMaxScriptSeconds = 366u * 24u * 3600u;

// Parses one line (without its line end); false with a reason in *error. A blank or comment line
// gives true with *skipped set.
bool ParseHostLine(const std::string& line, HostCommand* command, bool* skipped,
                   std::string* error);

// Parses a whole script (LF or CR LF line ends); false with "line N: reason" in *error, and no
// commands, at the first bad line.
bool ParseHostScript(const std::string& text, std::vector<HostCommand>* commands,
                     std::string* error);

}  // namespace krhost
