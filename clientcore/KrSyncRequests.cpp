#include "clientcore/KrSyncRequests.h"

#include <string_view>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrLogMask.h"
#include "clientcore/KrWireText.h"

namespace clientcore {
namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string Line(const char* keyword, std::initializer_list<std::string> fields) {
  std::string text = keyword;
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) text += ',';
    first = false;
    text += f;
  }
  return text + std::string(kCrLf);
}

std::string_view LeftTrim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The next line of an answer, wherever it starts: the stored answer is the header text less its
// last character followed by the body, so the body's first line comes after a lone CR. Any CR at
// either end of a line is line end, never part of a keyword or a field.
std::string_view NextLine(std::string_view& response) {
  std::string_view line = CutToken(response, "\n");
  while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The data of the answer line whose keyword, less its two-character version, is `keyword`: what
// follows the colon, blanks before it dropped.
bool FindLine(std::string_view response, std::string_view keyword, std::string_view* data) {
  while (!response.empty()) {
    std::string_view line = NextLine(response);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon < 2) continue;
    if (KeywordWithoutVersion(line.substr(0, colon)) == keyword) {
      *data = LeftTrim(line.substr(colon + 1));
      return true;
    }
  }
  return false;
}

enum class ErrorForm { None, Found, Malformed };

// The server's error form "<first field>,ERROR,<label>,<message>" on any answer line, or the head
// line's "<intervals>,ERROR,<label>,<message>". On other lines only a whole field "ERROR" in
// second place counts, so a text that merely ends in "ERROR" is no error.
ErrorForm FindErrorForm(std::string_view response, std::string* label, std::string* message) {
  while (!response.empty()) {
    std::string_view line = NextLine(response);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view data = LeftTrim(line.substr(colon + 1));
    if (KeywordWithoutVersion(line.substr(0, colon)) == "rsphead") {
      // The head line's error follows its list of poll intervals, however long.
      const size_t at = data.find(",ERROR,");
      if (at == std::string_view::npos) continue;
      data.remove_prefix(at + 7);
    } else {
      CutToken(data, ",");
      if (!data.starts_with("ERROR,")) continue;
      data.remove_prefix(6);
    }
    if (data.empty()) return ErrorForm::Malformed;
    *label = UnescapeField(std::string(CutToken(data, ",")));
    *message = UnescapeField(std::string(data));
    return ErrorForm::Found;
  }
  return ErrorForm::None;
}

void SetParseError(std::string& label, std::string& message) {
  label = kParseErrorLabel;
  message = kParseErrorMessage;
}

enum class Answer { Usable, HttpError, ServerError, Malformed };

// What the HTTP status and the server's error form make of an answer before its own line is
// looked for. The error texts are set for every outcome but Usable.
Answer CheckAnswer(const std::string& response, std::string& label, std::string& message) {
  int status = HttpStatusOf(response);
  if (status != 200) {
    label = "HTTPERROR";
    message = "Http error: " + std::to_string(status);
    return Answer::HttpError;
  }
  switch (FindErrorForm(response, &label, &message)) {
    case ErrorForm::Found:
      return Answer::ServerError;
    case ErrorForm::Malformed:
      SetParseError(label, message);
      return Answer::Malformed;
    case ErrorForm::None:
      break;
  }
  return Answer::Usable;
}

// The data of a registration answer's own line; false, with the error texts set, when the answer
// is an error or lacks the line. A server error is logged, masked when the answer may carry an
// AuthId.
bool FindRegistrationLine(const char* method, const std::string& response, bool mask_for_log,
                          std::string_view keyword, std::string& label, std::string& message,
                          std::string_view* data) {
  switch (CheckAnswer(response, label, message)) {
    case Answer::ServerError:
      CoreLog(KrLogTarget::Thread, 4, method,
              "Error: " + (mask_for_log ? MaskReplyForLog(response) : response));
      return false;
    case Answer::HttpError:
    case Answer::Malformed:
      return false;
    case Answer::Usable:
      break;
  }
  // An answer without its line tells nothing: it is no success.
  if (!FindLine(response, keyword, data)) {
    SetParseError(label, message);
    return false;
  }
  return true;
}

// The seven texts of a registration record; null reads as empty.
void CopyRegisterTexts(const KRSEND_REGISTRATION& r, std::string (&texts)[7]) {
  const char* const from[7] = {r.RegisterText1, r.RegisterText2, r.RegisterText3, r.RegisterText4,
                               r.RegisterText5, r.RegisterText6, r.RegisterText7};
  for (int i = 0; i < 7; ++i) texts[i] = RecordText(from[i]);
}

// The registration lines' common start: the keyword, the two values and the seven texts.
std::string RegisterLineStart(const char* keyword, int value1, int value2,
                              const std::string (&texts)[7]) {
  std::string line = keyword + std::to_string(value1) + "," + std::to_string(value2);
  for (const std::string& t : texts) line += "," + EscapeField(t);
  return line;
}

}  // namespace

// Account change.
KrRequestChangeAccountDetails::KrRequestChangeAccountDetails(KrCoreContext& core,
                                                             const KRCHANGE_ACCOUNT_DETAILS& r)
    : KrRequest(core, KrRequestChangeAccountDetailsId, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)),
      UserEmail(RecordText(r.UserEmail)),
      AccountDetail2(RecordText(r.AccountDetail2)),
      AccountDetail3(RecordText(r.AccountDetail3)),
      AccountDetail4(RecordText(r.AccountDetail4)) {}

void KrRequestChangeAccountDetails::AppendRequestLine(std::string& body) {
  body += Line("reqaccountchange00: ",
               {EscapeField(AccountID), KeepOnOneLine(core_->GetAccountAuth(AccountID)),
                EscapeField(UserEmail), EscapeField(AccountDetail2), EscapeField(AccountDetail3),
                EscapeField(AccountDetail4)});
}

int KrRequestChangeAccountDetails::ParseResponse() {
  const char* method = "KrRequestChangeAccountDetails::ParseResponse";
  switch (CheckAnswer(ResponseText, ErrorLabel, ErrorMessage)) {
    case Answer::ServerError:
      IsError = 1;
      CoreLog(KrLogTarget::Thread, 4, method, "Error: " + ResponseText);
      CoreLog(KrLogTarget::Thread, 8, method, "Success");
      return 1;
    case Answer::HttpError:
    case Answer::Malformed:
      IsError = 1;
      return 1;
    case Answer::Usable:
      break;
  }
  std::string_view data;
  if (!FindLine(ResponseText, "rspaccountchange", &data) || LeftTrim(data).empty()) {
    IsError = 1;
    SetParseError(ErrorLabel, ErrorMessage);
    return 1;
  }
  data = LeftTrim(data);
  ChangeResult = std::string(CutToken(data, ","));
  IsError = 0;
  CoreLog(KrLogTarget::Thread, 8, method, "Success");
  return 1;
}

// Registration query.
KrRequestQueryRegister::KrRequestQueryRegister(KrCoreContext& core, const KRSEND_REGISTRATION& r)
    : KrRequest(core, KrRequestQueryRegisterId, r.Language, r.IPAddress, r.ApplicationID),
      RegisterValue1(static_cast<int>(r.RegisterValue1)),
      RegisterValue2(static_cast<int>(r.RegisterValue2)) {
  CopyRegisterTexts(r, RegisterText);
}

KrRequestQueryRegister::KrRequestQueryRegister(KrCoreContext& core, int register_value2,
                                               const std::string texts[7], const char* language,
                                               const char* ip_address, const char* application_id)
    : KrRequest(core, KrRequestQueryRegisterId, language, ip_address, application_id),
      RegisterValue1(1),
      RegisterValue2(register_value2) {
  for (int i = 0; i < 7; ++i) RegisterText[i] = texts[i];
}

void KrRequestQueryRegister::AppendRequestLine(std::string& body) {
  body += RegisterLineStart("reqqueryregister00: ", RegisterValue1, RegisterValue2, RegisterText) +
          std::string(kCrLf);
}

int KrRequestQueryRegister::ParseResponse() {
  const char* method = "KrRequestQueryRegister::ParseResponse";
  std::string_view data;
  if (!FindRegistrationLine(method, ResponseText, false, "rspqueryregister", ErrorLabel,
                            ErrorMessage, &data)) {
    return 0;
  }
  QueryRegisterResult = IntegerValue(CutToken(data, ","));
  QueryRegisterText = std::string(CutToken(data, ","));
  IsSuccess = 1;
  CoreLog(KrLogTarget::Thread, 8, method, "Success");
  return 1;
}

// Registration.
KrRequestRegister::KrRequestRegister(KrCoreContext& core, const KRSEND_REGISTRATION& r)
    : KrRequest(core, KrRequestRegisterId, r.Language, r.IPAddress, r.ApplicationID),
      RegisterValue1(static_cast<int>(r.RegisterValue1)),
      RegisterValue2(static_cast<int>(r.RegisterValue2)),
      RegisterText8(RecordText(r.RegisterText8)) {
  CopyRegisterTexts(r, RegisterText);
}

KrRequestRegister::KrRequestRegister(KrCoreContext& core, int register_value2,
                                     const std::string texts[7], const std::string& text8,
                                     const char* language, const char* ip_address,
                                     const char* application_id)
    : KrRequest(core, KrRequestRegisterId, language, ip_address, application_id),
      RegisterValue1(1),
      RegisterValue2(register_value2),
      RegisterText8(text8) {
  for (int i = 0; i < 7; ++i) RegisterText[i] = texts[i];
}

void KrRequestRegister::AppendRequestLine(std::string& body) {
  UniqueString = core_->GetUniqueString();
  std::string line =
      RegisterLineStart("reqregister00: ", RegisterValue1, RegisterValue2, RegisterText);
  line += "," + EscapeField(UniqueString);
  if (!RegisterText8.empty()) line += "," + EscapeField(RegisterText8);
  body += line + std::string(kCrLf);
}

int KrRequestRegister::ParseResponse() {
  const char* method = "KrRequestRegister::ParseResponse";
  RegisterState = 0;
  std::string_view data;
  if (!FindRegistrationLine(method, ResponseText, true, "rspregister", ErrorLabel, ErrorMessage,
                            &data)) {
    return 0;
  }
  RegisterResult1 = IntegerValue(CutToken(data, ","));
  // "PENDING" counts only as the whole second field, never inside another text.
  if (data.starts_with("PENDING,")) {
    RegisterState = 1;
    CutToken(data, ",");
    RegisterResultText1 = std::string(CutToken(data, ","));
    RegisterResult2 = IntegerValue(CutToken(data, ","));
  } else {
    RegisterState = 2;
    RegisterResultText2 = std::string(CutToken(data, ","));
    RegisterResultText3 = std::string(CutToken(data, ","));
    RegisterResultText1 = std::string(CutToken(data, ","));
    if (!data.empty()) {
      RegisterState = 3;
      AccountID = std::string(CutToken(data, ","));
      AuthId = std::string(data);
    }
  }
  CoreLog(KrLogTarget::Thread, 8, method, "Success");
  return 1;
}

}  // namespace clientcore
