// A stand-in KrCountryCodes library for the binding's tests: KrCountryInit answers what the test
// set (0 at first) and counts its calls; the conversions prefix the number so a test sees which
// one ran. Only the three exports the form server binds, and the two test hooks, are here.
#include <cstdio>
#include <cstring>

#define KR_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_initResult = 0;
int g_initCalls = 0;

void Write(char* buffer, const char* prefix, const char* number) {
  std::snprintf(buffer, 32, "%s%s", prefix, number);
}
}  // namespace

KR_STANDIN_EXPORT int KrCountryInit(const char*) {
  ++g_initCalls;
  return g_initResult;
}

KR_STANDIN_EXPORT void KrConvertToMsisdn(const char* number, const char*, char* buffer) {
  Write(buffer, "+46", number);
}

KR_STANDIN_EXPORT void KrConvertToNumber(const char* number, const char*, char* buffer) {
  Write(buffer, "0", number);
}

KR_STANDIN_EXPORT void KrStandInSetInitResult(int result) {
  g_initResult = result;
}

KR_STANDIN_EXPORT int KrStandInInitCalls() {
  return g_initCalls;
}
