// The three requests that run on the caller's thread: account change, registration query and
// registration. Each sends itself through its own HTTP sender (the sender stores the raw answer,
// headers and body, in ResponseText) and parses the answer itself. Parsing never throws: the
// outcome is in the response fields.
#pragma once

#include <string>

#include "clientcore/KrRecords.h"
#include "clientcore/KrRequest.h"

namespace clientcore {

inline constexpr const char* kParseErrorLabel = "Parse Error";
inline constexpr const char* kParseErrorMessage = "Failed to parse HTTP header";

class KrRequestChangeAccountDetails : public KrRequest {
 public:
  KrRequestChangeAccountDetails(KrCoreContext& core, const KRCHANGE_ACCOUNT_DETAILS& record);
  void AppendRequestLine(std::string& body);
  // Always 1; IsError tells the outcome.
  int ParseResponse();

  std::string AccountID, UserEmail, AccountDetail2, AccountDetail3, AccountDetail4;
  std::string ResponseText, ChangeResult, ErrorLabel, ErrorMessage;
  int IsError = 0;
};

class KrRequestQueryRegister : public KrRequest {
 public:
  KrRequestQueryRegister(KrCoreContext& core, const KRSEND_REGISTRATION& record);
  // Used by the registration loop: RegisterValue1 is 1.
  KrRequestQueryRegister(KrCoreContext& core, int register_value2, const std::string texts[7],
                         const char* language, const char* ip_address, const char* application_id);
  void AppendRequestLine(std::string& body);
  // 1 when the answer held the registration-query line; 0 otherwise (ErrorLabel, ErrorMessage).
  int ParseResponse();

  int RegisterValue1 = 0, RegisterValue2 = 0;
  std::string RegisterText[7];
  std::string ResponseText, QueryRegisterText, ErrorLabel, ErrorMessage;
  int QueryRegisterResult = 0;
  int IsSuccess = 0;
};

class KrRequestRegister : public KrRequest {
 public:
  KrRequestRegister(KrCoreContext& core, const KRSEND_REGISTRATION& record);
  // Used by the registration loop: RegisterValue1 is 1.
  KrRequestRegister(KrCoreContext& core, int register_value2, const std::string texts[7],
                    const std::string& text8, const char* language, const char* ip_address,
                    const char* application_id);
  // Computes the unique string first and keeps it.
  void AppendRequestLine(std::string& body);
  // 1 when the answer held the registration line; 0 otherwise (ErrorLabel, ErrorMessage).
  int ParseResponse();

  int RegisterValue1 = 0, RegisterValue2 = 0;
  std::string RegisterText[7];
  std::string RegisterText8;
  std::string UniqueString;
  std::string ResponseText;
  int RegisterResult1 = 0;
  std::string RegisterResultText1;
  int RegisterResult2 = 0;
  std::string RegisterResultText2, AuthId, AccountID, RegisterResultText3;
  int RegisterState = 0;  // 0 nothing read, 1 pending, 2 answered, 3 answered with an account
  std::string ErrorLabel, ErrorMessage;
};

}  // namespace clientcore
