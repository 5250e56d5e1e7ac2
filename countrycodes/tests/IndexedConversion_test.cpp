// The indexes the conversions use (calling codes by leading digits, countries by calling code,
// masks by how a number begins) against the plain walks they stand for, over the shipped country
// data: every country, numbers of every written form and length, with and without a caller.
#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>
#include <vector>

#include "countrycodes/KrCallingCodes.h"
#include "countrycodes/KrCountryCode.h"
#include "countrycodes/KrCountryCodes.h"
#include "countrycodes/KrCountryContext.h"
#include "countrycodes/KrPhoneLocalizer.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "countrycodes/tests/ShippedDataTest.h"
#include "platform/testing/sandbox.h"

namespace {

bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Every mask of the chain in order, the codes walked as a list.
bool ReadsAsGeographicByWalk(const KrCountryCode& country, const std::string& msisdn,
                             const KrCallingCodes& codes) {
  if (msisdn.empty()) return false;
  for (const KrNumberMask* mask = country.GetFirstMask(); mask != nullptr; mask = mask->GetNext()) {
    std::string work, reason;
    bool has_area = false, foreign_code = false, own_code = false;
    if (mask->Match(msisdn, codes, work, reason, has_area, foreign_code, own_code))
      return own_code && has_area && mask->GetAreaMax() > 0;
  }
  return false;
}

std::string ToMsisdnByWalk(const KrCountryCode& country, const std::string& number,
                           const std::string& caller, const KrCallingCodes& codes) {
  if (number.empty()) return "";
  const std::string area_source =
      ReadsAsGeographicByWalk(country, caller, codes) ? caller : std::string();
  std::string result, reason;
  for (const KrNumberMask* mask = country.GetFirstMask(); mask != nullptr; mask = mask->GetNext()) {
    if (mask->ToMsisdn(number, area_source, codes, result, reason)) return result;
  }
  return "";
}

std::string ToNumberByWalk(const KrCountryCode& country, const std::string& number,
                           const KrCallingCodes& codes) {
  if (number.empty()) return "";
  std::string result, reason;
  for (const KrNumberMask* mask = country.GetFirstMask(); mask != nullptr; mask = mask->GetNext()) {
    if (mask->ToNumber(number, codes, result, reason)) return result;
  }
  return "";
}

using IndexedConversion = countrytest::ShippedDataTest;

TEST_F(IndexedConversion, SameAnswersAsThePlainWalksOverTheShippedData) {
  KrCountryCodes& table = localizer_.GetCountryTable();
  std::list<std::string> keys;
  ASSERT_EQ(table.GetCountries(keys), 0);
  ASSERT_GT(keys.size(), 40u);
  const KrCallingCodes& indexed = table.GetCallingCodeIndex();
  const KrCallingCodes walked = KrCallingCodes::Scanning(table.GetCallingCodes());
  std::vector<const KrCountryCode*> countries;
  for (const std::string& key : keys) countries.push_back(table.GetCountry(key));

  // The country of a calling code: the first in key order whose code the number begins with.
  auto country_by_walk = [&](const std::string& digits) -> std::string {
    for (const KrCountryCode* c : countries)
      if (BeginsWith(digits, c->GetCallingCode())) return c->GetKey();
    return "";
  };

  std::mt19937 random(4711);
  auto digits = [&](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  size_t compared = 0;
  for (const KrCountryCode* country : countries) {
    SCOPED_TRACE(country->GetKey());
    // How numbers begin: bare, national prefix, "+" and the international prefix, each followed
    // by the country's own calling code and by every other country's, and Brazil's carrier code.
    std::vector<std::string> leads = {"", country->GetNdd(), "+", country->GetIdd(),
                                      country->GetIdd() + "21"};
    for (const KrCountryCode* other : countries) {
      leads.push_back("+" + other->GetCallingCode());
      leads.push_back(country->GetIdd() + other->GetCallingCode());
    }
    const std::vector<std::string> callers = {"", "+" + country->GetCallingCode() + "81234567",
                                              "+" + country->GetCallingCode() + "21" + digits(8)};
    for (const std::string& lead : leads) {
      for (size_t length = 0; length <= 13; ++length) {
        const std::string number = lead + digits(length);
        for (const std::string& caller : callers) {
          ASSERT_EQ(country->ToMsisdn(number, caller, indexed),
                    ToMsisdnByWalk(*country, number, caller, walked))
              << number << " caller " << caller;
        }
        ASSERT_EQ(country->ToNumber(number, indexed), ToNumberByWalk(*country, number, walked))
            << number;
        const std::string rest = number.empty() || number[0] != '+' ? number : number.substr(1);
        ASSERT_EQ(table.GetCountryOnCode(rest), country_by_walk(rest)) << rest;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 50000u);
}

class QuietContext : public KrCountryContext {
 public:
  void Log(int, const char*, const std::string&) override {}
  void SetLastError(const std::string&) override {}
  std::string GetInstallPath() override { return ""; }
  std::string LookupName(const std::string& key) override { return key; }
  std::string GetRegistryKey() override { return ""; }
  bool ReadConfigFile(const std::string&, std::string&) override { return false; }
};

// Countries the shipped data does not have: no international prefix (every number then begins
// with it), no national prefix, an empty mask between others, Brazil's carrier selection.
TEST(IndexedMasks, EdgeCountriesGiveTheWalksAnswers) {
  QuietContext context;
  const std::list<std::string> code_list = {"1", "44", "46", "47", "55", "358"};
  const KrCallingCodes indexed(code_list);
  const KrCallingCodes walked = KrCallingCodes::Scanning(code_list);
  const char* lines[] = {
      "XA;44;;0;NA(1-3)S(5-8);ICA(1-3)S(5-8);;S(7-7)",
      "XB;47;00;;NS(8-8);IS(8-8);A(2-2)S(6-6);ICS(8-8)",
      "XC;55;00;0;IP(2)CA(2-2)S(8-8);ICA(2-2)S(8-8);NA(2-2)S(8-8)",
      "XD;46;00;0",
  };
  std::mt19937 random(17);
  for (const char* line : lines) {
    KrCountryCode country;
    ASSERT_EQ(country.SetFromFileString(line, context), 0) << line;
    for (const std::string lead : {"", "0", "00", "+", "0021", "+44", "0047", "+55", "+358", "4"}) {
      for (size_t length = 0; length <= 13; ++length) {
        std::string number = lead;
        for (size_t i = 0; i < length; ++i) number += static_cast<char>('0' + random() % 10);
        for (const std::string caller : {"", "+4481234567", "+5511987654321"}) {
          EXPECT_EQ(country.ToMsisdn(number, caller, indexed),
                    ToMsisdnByWalk(country, number, caller, walked))
              << line << " " << number << " caller " << caller;
        }
        EXPECT_EQ(country.ToNumber(number, indexed), ToNumberByWalk(country, number, walked))
            << line << " " << number;
      }
    }
  }
}

// Codes that begin one another (the shipped list has none): the first listed still wins.
TEST(CallingCodeIndex, FirstListedCodeWinsAsInTheList) {
  const std::list<std::string> codes = {"4", "47", "1", "", "358", "35"};
  const KrCallingCodes indexed(codes);
  const KrCallingCodes walked = KrCallingCodes::Scanning(codes);
  for (const char* text : {"4722", "358", "3581", "1", "", "99", "+47", "35"}) {
    EXPECT_EQ(indexed.FirstPrefixLength(text), walked.FirstPrefixLength(text)) << text;
  }
  const KrCallingCodes without_empty({"47", "4", "x1"});
  EXPECT_EQ(without_empty.FirstPrefixLength("4722"), 2u);
  EXPECT_EQ(without_empty.FirstPrefixLength("x12"), 2u);  // not digits: the list is walked
  EXPECT_EQ(without_empty.FirstPrefixLength("5"), KrCallingCodes::kNone);
}

}  // namespace
