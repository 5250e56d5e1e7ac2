// The exported interface of the KrCountryCodes library: plain C functions bound by name (or by
// the ordinals of the library's kr_ordinal_table). Texts are zero-terminated windows-1252.
// Caller buffers have fixed sizes the library knows: a country key buffer holds 8 bytes, a
// number buffer 32; a result that does not fit is written as "" and logged, never cut or overrun.
#pragma once

// Buffer sizes of the interface, terminating zero included.
#define KR_COUNTRY_KEY_SIZE 8
#define KR_COUNTRY_NUMBER_SIZE 32
// Buffers of KrCountryInfo: the key and the three codes as KR_COUNTRY_KEY_SIZE, the name as
// KR_COUNTRY_NAME_SIZE.
#define KR_COUNTRY_NAME_SIZE 256

extern "C" {

struct KrCountryInfo {
  char* key;
  char* name;
  char* callingCode;
  char* idd;
  char* ndd;
};

// 1: stores the product's registry key and opens the log once; always 0.
int KrCountryInit(const char* registry_key);
// 2: the country keys in ascending order joined by ";" ("" on failure, *error 1). The text stays
// valid until the calling thread's next KrGetCountries.
const char* KrGetCountries(int* error);
// 3: 0 with the five buffers filled; 1 when the key is unknown or a text would not fit.
int KrGetCountryInfo(const char* key, KrCountryInfo* info);
// 4-7: a country key into an 8-byte buffer, or "".
void KrGetCountryOnName(const char* text, char* key_buffer);
void KrGetCountryOnCode(const char* number, char* key_buffer);
void KrGetCountryOnPrefix(const char* number, char* key_buffer);
void KrGetHomeCountry(char* key_buffer);
// 8: 0 when the key is the home country now and saved.
int KrSetHomeCountry(const char* key);
// 9: reads the configuration files again; 0 or 1.
int KrCountryLoad();
// 10: the 32-byte buffer holds the caller's own MSISDN on entry and the international number
// (or "") on return.
void KrConvertToMsisdn(const char* number, const char* country_key, char* msisdn_buffer);
// 11: the number in the form of the country's masks into a 32-byte buffer, or "".
void KrConvertToNumber(const char* number, const char* country_key, char* number_buffer);

}  // extern "C"

// Function types for binding at run time.
using KrCountryInitFn = int (*)(const char*);
using KrGetCountriesFn = const char* (*)(int*);
using KrGetCountryInfoFn = int (*)(const char*, KrCountryInfo*);
using KrGetCountryOnTextFn = void (*)(const char*, char*);
using KrGetHomeCountryFn = void (*)(char*);
using KrSetHomeCountryFn = int (*)(const char*);
using KrCountryLoadFn = int (*)();
using KrConvertFn = void (*)(const char*, const char*, char*);
