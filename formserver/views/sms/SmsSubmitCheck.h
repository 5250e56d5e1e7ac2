// The checks an SMS passes before the composer hands it on for sending: recipients, limits,
// length, international recipients and the prepaid balance, against the account's settings.
// The view supplies the boxes and the two actions the checks may take.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace sms_rules {

class SmsCheckPrompts {
 public:
  virtual ~SmsCheckPrompts() = default;
  // Shows a box with the text, captioned with the application name; the button pressed.
  virtual int Box(const std::string& text, UINT type) = 0;
  virtual bool AlertEnabled(int number) = 0;
  // The item's recipient table rebuilt from the document.
  virtual void ReplaceRecipients() = 0;
  // Opens the service's refill page for the user.
  virtual void OpenRefillPage(const std::string& address) = 0;
};

struct SmsSubmission {
  std::string numbers;  // ";"-separated converted numbers
  std::string texts;    // ";"-separated display texts
  std::string message;  // the body, lines ended by LF or CR LF
  int anyInvalid = 0;
  int anyValid = 0;
  std::string originator;  // may come back as "MSISDNORIGINATOR"
};

inline constexpr UINT kErrorBox = 0x10010;     // MB_ICONHAND | MB_SETFOREGROUND
inline constexpr UINT kQuestionBox = 0x10134;  // MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | ..
inline constexpr UINT kBalanceBox = 0x10124;   // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | ..

// True when the message may be sent. `total` receives the SMS total of a prepaid or demo
// account's message (left alone otherwise).
bool ValidateSmsSubmission(SmsSubmission& message, SmsCheckPrompts& prompts, int* total);

}  // namespace sms_rules
