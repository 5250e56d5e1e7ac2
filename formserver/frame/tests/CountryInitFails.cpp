// A KrCountryCodes stand-in whose initialisation always fails, so a program that needs the
// country codes refuses to start.
#define KR_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

KR_STANDIN_EXPORT int KrCountryInit(const char*) {
  return 3;
}
