// The interface between the client core and the account-registration library KrRegister, which
// is not part of the system: its two entry points and the two records they exchange. Texts of the
// action record are buffers of the core, TextCapacity[i] characters plus a terminating zero; the
// library writes zero-terminated texts that fit. Texts of the status record belong to the core and
// are valid for the duration of one call.
#pragma once

#include <cstdint>

namespace clientcore {

inline constexpr int KRACTION_FINISH = 0;
inline constexpr int KRACTION_REGISTER = 1;
inline constexpr int KRACTION_VALIDATE = 2;
inline constexpr int KRACTION_CANCEL = 3;
inline constexpr int KRACTION_ERROR = 4;
inline constexpr int KRACTION_FATAL_ERROR = 5;
inline constexpr int KRACTION_QUERYREGISTER = 6;

inline constexpr int kRegisterTextCount = 10;
inline constexpr int kRegisterTextCapacity[kRegisterTextCount] = {64,  256, 32, 256, 256,
                                                                  256, 256, 16, 32,  256};

struct KRREGISTER_ACTION {
  std::intptr_t ActionCode;
  std::intptr_t Value;
  std::intptr_t TextCapacity[kRegisterTextCount];
  char* Text[kRegisterTextCount];
};

struct KRREGISTER_STATUS {
  std::intptr_t StatusCode;
  const char* Text1;
  const char* Text2;
  const char* Text3;
  std::intptr_t Value;
  const char* Text4;
  const char* Text5;
};

// int KrRegisterInit(const char* registry_key): 0 when ready.
using KrRegisterInitFn = int (*)(const char* registry_key);
// int KrRegisterInternal(status, action): the library writes the next action into `action`.
using KrRegisterInternalFn = int (*)(KRREGISTER_STATUS* status, KRREGISTER_ACTION* action);

}  // namespace clientcore
