/*
 * Runs a message through the account's limits and the user's confirmations, and answers whether it
 * may be sent. The checks go from recipients to body, then to limits, originator and prepaid
 * balance, and the first refusal or declined question ends the run. Counts come from the same
 * rules the view uses, and boxes, the recipient replacement and the refill page go through the
 * prompts object. The submission is passed by reference because the originator can change on the
 * way.
 */
#include "formserver/views/sms/SmsSubmitCheck.h"

#include "common/shared/branding/CBranding.h"
#include "formserver/views/sms/SmsRules.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/window/window_types.h"

namespace sms_rules {

namespace {

constexpr int kYes = 6;  // IDYES

std::string Text(const char* key, const char* fallback) {
  return GetBranding().GetText(key, fallback);
}

std::string CountText(const char* key, const char* fallback, long count) {
  return GetBranding().GetTextWithValue(key, fallback, static_cast<int>(count));
}

// The comparison is exact and case-sensitive; any other account type skips the balance check.
bool IsPrepaid(const std::string& type) {
  return type == "prepaid" || type == "demo";
}

}  // namespace

// `total` may be null. It is written for prepaid accounts alone, and before the balance is
// compared, so it can be set although the result is false. For other accounts, or after an earlier
// refusal, the caller's value stays as it was.
bool ValidateSmsSubmission(SmsSubmission& m, SmsCheckPrompts& prompts, int* total) {
  const SmsLengths lengths = ReadSmsLengths();
  const DWORD truncation = KrSettings::GetTruncationMode();
  const DWORD recipientLimit = KrSettings::GetRecipientLimit(0);
  const DWORD totalLimit = KrSettings::GetTotalSMSLimit();
  const DWORD totalRecipientLimit = KrSettings::GetTotalSMSRecipientLimit();
  const std::string accountType = KrSettings::GetAccountType();
  const DWORD balance = KrSettings::GetPrepaidBalance();
  const std::string prefix = KrSettings::GetAllowedRecipientPrefix();
  const std::string ownNumber = KrSettings::GetMsisdnOriginator();

  const int recipients = CountNumbers(m.numbers);
  const int chars = CountedLength(m.message);
  // The total that the charge question, the SMS limit and the balance all use. With single and
  // part length at 160, 161 characters to 3 recipients make 2 * 3 = 6.
  const int messages = PartsPerRecipient(lengths, chars) * recipients;

  // This tests the recipient texts, not the numbers, so entries without a usable number pass here
  // and get the more precise message further down.
  if (m.texts.empty()) {
    prompts.Box(Text("NewMessage.AlertNoRecipient", "Please specify at least one valid recipient."),
                kErrorBox);
    return false;
  }
  // A limit of 0 means no limit, here and in the two limit checks below.
  if (totalRecipientLimit != 0 && static_cast<DWORD>(recipients) > totalRecipientLimit) {
    prompts.Box(Text("NewMessage.AlertTotalSMSRecipientLimitExceed",
                     "This message cannot be sent because the total number of recipients "
                     "exceeds the permitted limit."),
                kErrorBox);
    return false;
  }
  // With no valid recipient the message is refused outright; with a mix the user decides.
  // AlertEnabled is asked first, so when that alert is off the mixed case goes on without a
  // question.
  if (m.anyInvalid) {
    if (!m.anyValid) {
      prompts.Box(Text("Message.txtNoValidMSISDN",
                       "None of the recipients have a valid mobile phone number and are therefore "
                       "marked with red in the To field.<newline>Please specify at least one "
                       "valid mobile phone number."),
                  kErrorBox);
      return false;
    }
    if (prompts.AlertEnabled(1) &&
        prompts.Box(Text("NewMessage.AlertInvalidRecipient",
                         "Not all recipients have a valid mobile number. Do you want to send this "
                         "message anyway?"),
                    kQuestionBox) != kYes)
      return false;
  }
  // Placed after the recipient checks, so a refusal above leaves the recipients alone. The checks
  // below can still refuse the message when the replacement has already been made.
  prompts.ReplaceRecipients();
  if (m.message.empty()) {
    prompts.Box(Text("Alert.AlertEnterMessage", "Please enter message text"), kErrorBox);
    return false;
  }
  // Modes 0 and 2 do not accept a text above the single SMS length: at 160, a body of 161 counted
  // characters is refused. In other modes it goes on and is counted in parts.
  if ((truncation == 0 || truncation == 2) && chars > lengths.message) {
    prompts.Box(Text("Message.txtTooLongMessageReject",
                     "The message text is longer that an SMS.<newline><newline>Please shorten "
                     "the text or change the truncation mode in the options page, and try "
                     "again."),
                kErrorBox);
    return false;
  }
  if (recipientLimit != 0 && static_cast<DWORD>(recipients) > recipientLimit) {
    prompts.Box(CountText("Message.txtTooManyRecipients",
                          "You have specified <count> recipients for this SMS "
                          "message.<newline><newline>The maximum amount of recipients per SMS "
                          "message is ",
                          recipients) +
                    std::to_string(recipientLimit) + ".",
                kErrorBox);
    return false;
  }
  // The total includes the recipients, so a short text to two people already makes 2 and brings up
  // the question. The conditions are evaluated from left to right, and the box appears when both
  // tests before it hold.
  if (KrSettings::GetNumberMessagesInformation(0) == 1 && messages > 1 &&
      prompts.Box(CountText("Message.txtNumberMessagesInformation",
                            "This message will be sent as <count> separate SMS messages and you "
                            "will be charged for each sent SMS message.<newline><newline>Do you "
                            "still want to send this message?",
                            messages),
                  kQuestionBox) != kYes)
    return false;
  // Compares parts times recipients: with a limit of 5, two parts to three recipients make 6 and
  // are refused.
  if (totalLimit != 0 && static_cast<DWORD>(messages) > totalLimit) {
    prompts.Box(CountText("Message.txtTooManySMSMessages",
                          "You are only allowed to send <count> SMS messages in one "
                          "message.<newline><newline>Please reduce the amount of recipients "
                          "and/or the message length and try again.",
                          static_cast<long>(totalLimit)),
                kErrorBox);
    return false;
  }
  // Numbers are compared in their international form: with ConvertToMsisdn 0 the numbers text
  // holds national numbers, which would all look international against a "+" prefix.
  if (!prefix.empty() && m.originator != "MSISDNORIGINATOR" &&
      FirstInternationalRecipient(m.numbers, prefix, ownNumber) >= 0) {
    // Sending to these recipients needs the own mobile number as originator. Without one there is
    // nothing to switch to, so the message is refused instead of offering the change.
    if (ownNumber.empty()) {
      prompts.Box(Text("Message.txtInternationalRecipNoMSISDN",
                       "One or more recipients are international and it is therefore only "
                       "possible to use a mobile<newline>number as originator for this message. "
                       "If you would like to send messages to the chosen<newline>recipients, "
                       "please re-register your account with a mobile phone number and try "
                       "again."),
                  kErrorBox);
      return false;
    }
    if (prompts.Box(Text("Message.txtInternationRecipMSISDN",
                         "One or more recipients are international and it is therefore only "
                         "possible to use your<newline>mobile number as originator for this "
                         "message. If you continue sending this message the<newline>program "
                         "will automatically change the originator of this message to your "
                         "mobile number.<newline><newline>Would you like to continue sending "
                         "this message?"),
                    kQuestionBox) != kYes)
      return false;
    // Written into the caller's submission, and it stays changed even if the balance check below
    // refuses the message.
    m.originator = "MSISDNORIGINATOR";
  }
  if (IsPrepaid(accountType)) {
    if (total) *total = messages;
    // A total equal to the balance passes: with 6 left, 6 messages go and 7 do not.
    if (static_cast<DWORD>(messages) > balance) {
      if (prompts.Box(CountText("Prepaid.txtNotEnoughBalance",
                                "You have only <count> messages left, which is not enough to "
                                "send this message.<newline><newline>Would you like to buy more "
                                "messages online?",
                                static_cast<long>(balance)),
                      kBalanceBox) == kYes)
        prompts.OpenRefillPage(Text("Prepaid.txtWebAddress", ""));
      // Refused whichever answer was given: opening the refill page does not resume the sending,
      // so the user has to send again.
      return false;
    }
  }
  return true;
}

}  // namespace sms_rules
