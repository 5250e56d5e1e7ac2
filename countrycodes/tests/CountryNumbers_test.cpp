// The shipped country data against each country's public numbering plan: one number of each range
// as people write it at home, the same number with "+" and with the international prefix, each
// with blanks, dashes and brackets, and the MSISDN every form must give. Numbers of lengths the
// plan does not give, and forms no mask can read right, must give "".
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "countrycodes/KrCountryCodes.h"
#include "countrycodes/KrPhoneLocalizer.h"
#include "countrycodes/tests/CountryTestSupport.h"
#include "countrycodes/tests/ShippedDataTest.h"
#include "platform/testing/sandbox.h"

namespace {

// One number of a range: as written at home and its MSISDN. Numbers that cannot be dialled from
// abroad with the international prefix (old Brazilian freephone numbers) skip that form.
struct Range {
  const char* national;
  const char* msisdn;
  bool with_idd = true;
};

// Any other written form, with the caller's own number where a local number needs it.
struct Written {
  const char* number;
  const char* caller;
  const char* msisdn;
};

struct Plan {
  const char* key;
  const char* calling_code;
  const char* idd;  // as dialled: Brazil's includes a carrier selection code
  std::vector<Range> ranges;
  std::vector<Written> written;
  // Whether "+", the calling code and then the number with its national prefix still gives the
  // MSISDN; not where other countries' calling codes begin with that prefix.
  bool prefix_after_code = true;
};

// The digits in groups of three, joined by `separator`.
std::string Grouped(const std::string& digits, char separator) {
  std::string text;
  for (size_t i = 0; i < digits.size(); i += 3) {
    if (i > 0) text.push_back(separator);
    text += digits.substr(i, 3);
  }
  return text;
}

class CountryNumbers : public countrytest::ShippedDataTest {
 protected:
  void Check(const Plan& plan) {
    // Named with another country, a "+" number must still find its own.
    const std::string other = std::string(plan.key) == "SE" ? "NO" : "SE";
    const std::string code = plan.calling_code;
    for (const Range& range : plan.ranges) {
      SCOPED_TRACE(std::string(plan.key) + " " + range.national);
      const std::string msisdn = range.msisdn;
      ASSERT_EQ(msisdn.compare(0, code.size() + 1, "+" + code), 0) << "table error";
      const std::string nsn = msisdn.substr(code.size() + 1);
      EXPECT_EQ(localizer_.ConvertToMsisdn(range.national, plan.key, ""), msisdn);
      EXPECT_EQ(localizer_.ConvertToNumber(range.national, plan.key),
                KrPhoneLocalizer::CleanNumber(range.national));
      const std::string plus = "+" + code + " " + Grouped(nsn, ' ');
      EXPECT_EQ(localizer_.ConvertToMsisdn(plus, plan.key, ""), msisdn) << plus;
      EXPECT_EQ(localizer_.ConvertToMsisdn(plus, other, ""), msisdn) << plus << " in " << other;
      EXPECT_EQ(localizer_.ConvertToNumber(plus, plan.key), msisdn) << plus;
      const std::string cleaned = KrPhoneLocalizer::CleanNumber(range.national);
      if (plan.prefix_after_code && cleaned.size() > nsn.size() &&
          cleaned.compare(cleaned.size() - nsn.size(), nsn.size(), nsn) == 0) {
        const std::string prefixed = "+" + code + " " + range.national;
        EXPECT_EQ(localizer_.ConvertToMsisdn(prefixed, plan.key, ""), msisdn) << prefixed;
        EXPECT_EQ(localizer_.ConvertToNumber(prefixed, plan.key), msisdn) << prefixed;
      }
      const std::string bracketed = "(+" + code + ") " + Grouped(nsn, '-');
      EXPECT_EQ(localizer_.ConvertToMsisdn(bracketed, plan.key, ""), msisdn) << bracketed;
      if (range.with_idd) {
        const std::string idd = std::string(plan.idd) + " " + code + " (" + nsn.substr(0, 2) +
                                ") " + Grouped(nsn.substr(2), '-');
        EXPECT_EQ(localizer_.ConvertToMsisdn(idd, plan.key, ""), msisdn) << idd;
        EXPECT_EQ(localizer_.ConvertToNumber(idd, plan.key), msisdn) << idd;
      }
    }
    for (const Written& written : plan.written) {
      EXPECT_EQ(localizer_.ConvertToMsisdn(written.number, plan.key, written.caller),
                written.msisdn)
          << plan.key << " " << written.number << " by " << written.caller;
    }
  }
};

TEST_F(CountryNumbers, Argentina) {
  Check({"AR",
         "54",
         "00",
         {
             {"(011) 4321-1234", "+541143211234"},  // Buenos Aires
             {"0351 423-4567", "+543514234567"},    // Cordoba
             {"0800-333-1234", "+548003331234"},    // freephone
             {"0810 555 1234", "+548105551234"},    // shared cost
         },
         {
             {"+54 9 11 1234-5678", "", "+5491112345678"},  // mobile: 9 after the code
             {"00 54 9 351 123 4567", "", "+5493511234567"},
             {"011 15 1234-5678", "", ""},  // mobile dialled at home: the 15 cannot be moved
             {"011 4321 123", "", ""},
             {"4321-1234", "+541143210000", ""},  // local numbers vary with the area code
         }});
}

TEST_F(CountryNumbers, Austria) {
  Check({"AT",
         "43",
         "00",
         {
             {"(01) 234 5678", "+4312345678"},    // Vienna
             {"0316 123456", "+43316123456"},     // Graz
             {"0664 123 4567", "+436641234567"},  // mobile
             {"0800 123 456", "+43800123456"},    // freephone
             {"0810 123 456", "+43810123456"},    // shared cost
             {"0720 123 456", "+43720123456"},    // location independent
         },
         {
             {"0664", "", ""},
             {"0664 1234 5678 901", "", ""},
         }});
}

TEST_F(CountryNumbers, Australia) {
  Check({"AU",
         "61",
         "0011",
         {
             {"(02) 5550 1234", "+61255501234"},  // Sydney
             {"08 5550 1234", "+61855501234"},    // Adelaide
             {"0491 570 156", "+61491570156"},    // mobile
             {"1800 123 456", "+611800123456"},   // freephone, no national prefix
             {"1300 123 456", "+611300123456"},   // local rate
             {"13 12 34", "+61131234"},           // short local rate
         },
         {
             {"02 5550 123", "", ""},
             {"02 5550 12345", "", ""},
             // Mobile and geographic numbers have the same length: no caller lends an area code.
             {"5550 1234", "+61255509999", ""},
             {"5550 1234", "+61491570156", ""},
             {"0011 44 20 7946 0958", "", "+442079460958"},
         }});
}

TEST_F(CountryNumbers, Belgium) {
  Check({"BE",
         "32",
         "00",
         {
             {"02 123 45 67", "+3221234567"},    // Brussels
             {"016 12 34 56", "+3216123456"},    // Leuven
             {"0470 12 34 56", "+32470123456"},  // mobile
             {"0800 12 345", "+3280012345"},     // freephone
             {"078 15 15 15", "+3278151515"},    // national rate
         },
         {
             {"0470 12 34 567", "", ""},
             {"02 123 45 6", "", ""},
         }});
}

TEST_F(CountryNumbers, Bulgaria) {
  Check({"BG",
         "359",
         "00",
         {
             {"02 987 6543", "+35929876543"},    // Sofia
             {"032 123 456", "+35932123456"},    // Plovdiv
             {"0888 123 456", "+359888123456"},  // mobile
             {"0800 12 345", "+35980012345"},    // freephone
         },
         {
             {"0888 123 4567", "", ""},
             {"02 123 45", "", ""},
         }});
}

TEST_F(CountryNumbers, Brazil) {
  Check({"BR",
         "55",
         "0021",  // carrier 21 after the international prefix
         {
             {"(11) 3333-4444", "+551133334444"},      // Sao Paulo, as written
             {"021 98765 4321", "+5521987654321"},     // Rio mobile, national prefix
             {"0800 123 4567", "+558001234567"},       // freephone
             {"0800 12 3456", "+55800123456", false},  // older freephone
             {"0300 123 4567", "+553001234567"},       // shared cost
         },
         {
             {"0 21 11 3333 4444", "", "+551133334444"},  // carrier 21 after the prefix
             {"0 15 21 98765 4321", "", "+5521987654321"},
             {"(21) 98765-4321", "", "+5521987654321"},
             {"0055 11 3333 4444", "", ""},  // 00 needs a carrier code
             {"0800 12 345", "", ""},
             {"0800 1234 5678 901", "", ""},
             {"3333-4444", "+551133330000", ""},  // no local form
         }});
}

TEST_F(CountryNumbers, Canada) {
  Check({"CA",
         "1",
         "011",
         {
             {"(416) 555-0123", "+14165550123"},  // Toronto
             {"1-613-555-0199", "+16135550199"},  // Ottawa, long distance
             {"1 800 555 0199", "+18005550199"},  // toll free
         },
         {
             {"555-0123", "+14165550000", ""},  // ten digits everywhere
             {"416 555 012", "", ""},
         }});
}

TEST_F(CountryNumbers, China) {
  Check({"CN",
         "86",
         "00",
         {
             {"(010) 1234 5678", "+861012345678"},  // Beijing
             {"020 8765 4321", "+862087654321"},    // Guangzhou
             {"0512 6789 0123", "+8651267890123"},  // Suzhou
             {"138 0013 8000", "+8613800138000"},   // mobile, no national prefix
             {"400 123 4567", "+864001234567"},     // national rate
             {"800 810 1234", "+868008101234"},     // freephone
         },
         {
             {"1380 0138 0001 2", "", ""},
             {"010 1234 5678 90", "", ""},
         }});
}

TEST_F(CountryNumbers, Cyprus) {
  Check({"CY",
         "357",
         "00",
         {
             {"22 123456", "+35722123456"},  // Nicosia
             {"99 123456", "+35799123456"},  // mobile
             {"800 12345", "+35780012345"},  // freephone
         },
         {
             {"99 12345", "", ""},
             {"99 1234567", "", ""},
         }});
}

TEST_F(CountryNumbers, Czechia) {
  Check({"CZ",
         "420",
         "00",
         {
             {"224 123 456", "+420224123456"},  // Prague
             {"601 123 456", "+420601123456"},  // mobile
             {"800 123 456", "+420800123456"},  // freephone
             {"810 123 456", "+420810123456"},  // shared cost
         },
         {
             {"601 123 45", "", ""},
             {"601 123 4567", "", ""},
         }});
}

TEST_F(CountryNumbers, Germany) {
  Check({"DE",
         "49",
         "00",
         {
             {"030 1234567", "+49301234567"},        // Berlin
             {"(089) 123 456 78", "+498912345678"},  // Munich
             {"033701 1234", "+49337011234"},        // five-digit area code
             {"0151 1234 5678", "+4915112345678"},   // mobile
             {"0160 1234567", "+491601234567"},      // mobile
             {"0800 123 4567", "+498001234567"},     // freephone
             {"0180 5 123456", "+491805123456"},     // shared cost
         },
         {
             {"0151 1234 5678 9012", "", ""},
             {"030 12", "", ""},
         }});
}

TEST_F(CountryNumbers, Denmark) {
  Check({"DK",
         "45",
         "00",
         {
             {"33 12 34 56", "+4533123456"},  // Copenhagen
             {"20 12 34 56", "+4520123456"},  // mobile
             {"80 12 34 56", "+4580123456"},  // freephone
         },
         {
             {"20 12 34 5", "", ""},
             {"20 12 34 567", "", ""},
         }});
}

TEST_F(CountryNumbers, Estonia) {
  Check({"EE",
         "372",
         "00",
         {
             {"612 3456", "+3726123456"},    // Tallinn
             {"5123 4567", "+37251234567"},  // mobile
             {"512 3456", "+3725123456"},    // mobile, older
             {"800 1234", "+3728001234"},    // freephone
         },
         {
             {"612 34", "", ""},
             {"5123 45678", "", ""},
         }});
}

TEST_F(CountryNumbers, Spain) {
  Check({"ES",
         "34",
         "00",
         {
             {"91 234 56 78", "+34912345678"},  // Madrid
             {"612 34 56 78", "+34612345678"},  // mobile
             {"900 123 456", "+34900123456"},   // freephone
             {"901 123 456", "+34901123456"},   // shared cost
         },
         {
             {"91 234 56 7", "", ""},
             {"612 34 56 789", "", ""},
         }});
}

TEST_F(CountryNumbers, Finland) {
  Check({"FI",
         "358",
         "00",
         {
             {"09 1234 5678", "+358912345678"},  // Helsinki
             {"(03) 123 4567", "+35831234567"},  // Tampere
             {"040 123 4567", "+358401234567"},  // mobile
             {"050 123 4567", "+358501234567"},  // mobile
             {"0800 123 456", "+358800123456"},  // freephone
             {"010 123 4567", "+358101234567"},  // national
         },
         {
             {"09 1234 5678 9012", "", ""},
             {"09 12", "", ""},
         }});
}

TEST_F(CountryNumbers, France) {
  Check({"FR",
         "33",
         "00",
         {
             {"01 23 45 67 89", "+33123456789"},  // Paris
             {"04.91.12.34.56", "+33491123456"},  // Marseille
             {"06 12 34 56 78", "+33612345678"},  // mobile
             {"0800 12 34 56", "+33800123456"},   // freephone
             {"09 12 34 56 78", "+33912345678"},  // non-geographic
         },
         {
             {"06 12 34 56 7", "", ""},
             {"06 12 34 56 789", "", ""},
             {"+33 (0)6 12 34 56 78", "", "+33612345678"},
         }});
}

TEST_F(CountryNumbers, UnitedKingdom) {
  Check({"GB",
         "44",
         "00",
         {
             {"020 7946 0958", "+442079460958"},  // London
             {"0113 496 0123", "+441134960123"},  // Leeds
             {"01632 960123", "+441632960123"},   // five-digit area code
             {"07700 900123", "+447700900123"},   // mobile
             {"0800 123 4567", "+448001234567"},  // freephone
             {"0800 123 456", "+44800123456"},    // freephone, shorter
             {"0800 1111", "+448001111"},         // freephone, shortest
             {"0345 123 4567", "+443451234567"},  // non-geographic
         },
         {
             {"07700 9001234", "", ""},
             {"020 794", "", ""},
             {"+44 (0) 7700 900123", "", "+447700900123"},
             {"+44(0)20 7946 0958", "", "+442079460958"},
         }});
}

TEST_F(CountryNumbers, Greece) {
  Check({"GR",
         "30",
         "00",
         {
             {"210 123 4567", "+302101234567"},  // Athens
             {"691 234 5678", "+306912345678"},  // mobile
             {"800 123 4567", "+308001234567"},  // freephone
         },
         {
             {"691 234 567", "", ""},
             {"691 234 56789", "", ""},
         }});
}

TEST_F(CountryNumbers, Croatia) {
  Check({"HR",
         "385",
         "00",
         {
             {"01 234 5678", "+38512345678"},    // Zagreb
             {"021 123 456", "+38521123456"},    // Split
             {"091 123 4567", "+385911234567"},  // mobile
             {"098 123 456", "+38598123456"},    // mobile, shorter
             {"0800 1234", "+3858001234"},       // freephone
         },
         {
             {"091 123 4567 8", "", ""},
             {"01 234 5", "", ""},
         }});
}

TEST_F(CountryNumbers, Hungary) {
  Check({"HU",
         "36",
         "00",
         {
             {"06 1 234 5678", "+3612345678"},    // Budapest
             {"06 52 123 456", "+3652123456"},    // Debrecen
             {"06 30 123 4567", "+36301234567"},  // mobile
             {"06 80 123 456", "+3680123456"},    // freephone
         },
         {
             {"06 30 123 45", "", ""},
             {"06 30 123 45678", "", ""},
             {"+36 (06) 30 123 4567", "", "+36301234567"},
         }});
}

TEST_F(CountryNumbers, Ireland) {
  Check({"IE",
         "353",
         "00",
         {
             {"(01) 234 5678", "+35312345678"},   // Dublin
             {"021 123 4567", "+353211234567"},   // Cork
             {"087 123 4567", "+353871234567"},   // mobile
             {"1800 123 456", "+3531800123456"},  // freephone, no national prefix
             {"0818 123 456", "+353818123456"},   // national rate
         },
         {
             {"087 1234 5678", "", ""},
             {"1800 123 45", "", ""},
         }});
}

TEST_F(CountryNumbers, India) {
  Check({"IN",
         "91",
         "00",
         {
             {"022 1234 5678", "+912212345678"},   // Mumbai
             {"080 2345 6789", "+918023456789"},   // Bengaluru
             {"98765 43210", "+919876543210"},     // mobile, as dialled from a mobile
             {"098765 43210", "+919876543210"},    // mobile, national prefix
             {"1800 123 4567", "+9118001234567"},  // freephone
         },
         {
             {"98765 4321", "", ""},
             {"022 1234 56789", "", ""},
         }});
}

TEST_F(CountryNumbers, Iceland) {
  Check({"IS",
         "354",
         "00",
         {
             {"551 2345", "+3545512345"},  // Reykjavik
             {"612 3456", "+3546123456"},  // mobile
             {"800 1234", "+3548001234"},  // freephone
         },
         {
             {"551 234", "", ""},
             {"551 23456", "", ""},
         }});
}

TEST_F(CountryNumbers, Italy) {
  Check({"IT",
         "39",
         "00",
         {
             {"06 1234 5678", "+390612345678"},  // Rome: the 0 belongs to the number
             {"02 1234 5678", "+390212345678"},  // Milan
             {"0471 123456", "+390471123456"},   // Bolzano
             {"312 345 6789", "+393123456789"},  // mobile
             {"800 123 456", "+39800123456"},    // freephone
         },
         {
             {"0612", "", ""},
             {"312 345 6789 01", "", ""},
         }});
}

TEST_F(CountryNumbers, Japan) {
  Check({"JP",
         "81",
         "010",
         {
             {"03-1234-5678", "+81312345678"},    // Tokyo
             {"06-1234-5678", "+81612345678"},    // Osaka
             {"090-1234-5678", "+819012345678"},  // mobile
             {"050-1234-5678", "+815012345678"},  // IP telephony
             {"0120-123-456", "+81120123456"},    // freephone
             {"0800-123-4567", "+818001234567"},  // freephone
         },
         {
             {"03-1234-567", "", ""},
             {"090-1234-56789", "", ""},
             {"010 1 212 555 0123", "", "+12125550123"},
         }});
}

TEST_F(CountryNumbers, Liechtenstein) {
  Check({"LI",
         "423",
         "00",
         {
             {"235 12 34", "+4232351234"},  // Vaduz
             {"791 23 45", "+4237912345"},  // mobile
         },
         {
             {"235 12 3", "", ""},
             {"235 12 345", "", ""},
         }});
}

TEST_F(CountryNumbers, Lithuania) {
  Check({"LT",
         "370",
         "00",
         {
             {"8 5 212 3456", "+37052123456"},  // Vilnius
             {"8 37 123456", "+37037123456"},   // Kaunas
             {"8 612 34567", "+37061234567"},   // mobile
             {"8 800 12345", "+37080012345"},   // freephone
             {"612 34567", "+37061234567"},     // mobile without the national prefix
         },
         {
             {"8 612 345 678", "", ""},
             {"612 3456", "", ""},
             {"+370 (8) 612 34567", "", "+37061234567"},
         },
         false});  // 8 begins the calling codes of Japan, Korea, Vietnam and others
}

TEST_F(CountryNumbers, Luxembourg) {
  Check({"LU",
         "352",
         "00",
         {
             {"22 12 34", "+352221234"},        // six digits
             {"27 12 34 56", "+35227123456"},   // eight digits
             {"621 123 456", "+352621123456"},  // mobile
             {"8002 1234", "+35280021234"},     // freephone
         },
         {
             {"621", "", ""},
             {"621 123 456 789", "", ""},
         }});
}

TEST_F(CountryNumbers, Latvia) {
  Check({"LV",
         "371",
         "00",
         {
             {"67 123 456", "+37167123456"},  // Riga
             {"21 234 567", "+37121234567"},  // mobile
             {"80 123 456", "+37180123456"},  // freephone
         },
         {
             {"21 234 56", "", ""},
             {"21 234 5678", "", ""},
         }});
}

TEST_F(CountryNumbers, Malta) {
  Check({"MT",
         "356",
         "00",
         {
             {"2123 4567", "+35621234567"},  // fixed
             {"7912 3456", "+35679123456"},  // mobile
             {"9912 3456", "+35699123456"},  // mobile
             {"8007 1234", "+35680071234"},  // freephone
         },
         {
             {"2123 456", "", ""},
             {"2123 45678", "", ""},
         }});
}

TEST_F(CountryNumbers, Mexico) {
  Check({"MX",
         "52",
         "00",
         {
             {"55 1234 5678", "+525512345678"},    // Mexico City
             {"(33) 1234-5678", "+523312345678"},  // Guadalajara
             {"(222) 123 4567", "+522221234567"},  // Puebla
             {"800 123 4567", "+528001234567"},    // freephone
         },
         {
             {"+52 1 55 1234 5678", "", "+525512345678"},  // mobile, as written until 2019
             {"00 52 1 33 1234 5678", "", "+523312345678"},
             {"01 55 1234 5678", "", ""},  // national prefixes withdrawn in 2019
             {"044 55 1234 5678", "", ""},
             {"55 1234 567", "", ""},
         }});
}

TEST_F(CountryNumbers, Netherlands) {
  Check({"NL",
         "31",
         "00",
         {
             {"020 123 4567", "+31201234567"},    // Amsterdam
             {"0591 123 456", "+31591123456"},    // Emmen
             {"06 1234 5678", "+31612345678"},    // mobile
             {"0800 1234", "+318001234"},         // freephone
             {"0800 123 4567", "+318001234567"},  // freephone, longer
             {"14 020", "+3114020"},              // municipality, no national prefix
         },
         {
             {"06 1234 5678 90", "", ""},
             {"14 02", "", ""},
         }});
}

TEST_F(CountryNumbers, Norway) {
  Check({"NO",
         "47",
         "00",
         {
             {"22 33 44 55", "+4722334455"},  // Oslo
             {"912 34 567", "+4791234567"},   // mobile
             {"800 12 345", "+4780012345"},   // freephone
         },
         {
             {"22 33 44 5", "", ""},
             {"22 33 44 556", "", ""},
         }});
}

TEST_F(CountryNumbers, NewZealand) {
  Check({"NZ",
         "64",
         "00",
         {
             {"09 123 4567", "+6491234567"},    // Auckland
             {"(04) 123 4567", "+6441234567"},  // Wellington
             {"021 123 4567", "+64211234567"},  // mobile
             {"021 123 456", "+6421123456"},    // mobile, shorter
             {"0800 123 456", "+64800123456"},  // freephone
         },
         {
             {"021 123 4567 89", "", ""},
             {"09 123 456", "", ""},
             // Mobile and geographic numbers share a length: no caller lends an area code.
             {"123 4567", "+6491230000", ""},
         }});
}

TEST_F(CountryNumbers, Poland) {
  Check({"PL",
         "48",
         "00",
         {
             {"22 123 45 67", "+48221234567"},  // Warsaw
             {"512 345 678", "+48512345678"},   // mobile
             {"800 123 456", "+48800123456"},   // freephone
         },
         {
             {"512 345 67", "", ""},
             {"512 345 6789", "", ""},
         }});
}

TEST_F(CountryNumbers, Portugal) {
  Check({"PT",
         "351",
         "00",
         {
             {"21 123 4567", "+351211234567"},  // Lisbon
             {"912 345 678", "+351912345678"},  // mobile
             {"800 123 456", "+351800123456"},  // freephone
             {"808 123 456", "+351808123456"},  // shared cost
         },
         {
             {"912 345 67", "", ""},
             {"912 345 6789", "", ""},
         }});
}

TEST_F(CountryNumbers, Romania) {
  Check({"RO",
         "40",
         "00",
         {
             {"021 123 4567", "+40211234567"},  // Bucharest
             {"0264 123 456", "+40264123456"},  // Cluj
             {"0721 234 567", "+40721234567"},  // mobile
             {"0800 123 456", "+40800123456"},  // freephone
         },
         {
             {"0721 234 56", "", ""},
             {"0721 234 5678", "", ""},
         }});
}

TEST_F(CountryNumbers, Sweden) {
  Check({"SE",
         "46",
         "00",
         {
             {"08-123 456", "+468123456"},       // Stockholm
             {"08-123 456 78", "+46812345678"},  // Stockholm, eight digits
             {"031-123 45 67", "+46311234567"},  // Gothenburg
             {"0980-123 45", "+4698012345"},     // Kiruna
             {"070-123 45 67", "+46701234567"},  // mobile
             {"020-123 456", "+4620123456"},     // freephone
             {"0771-123 456", "+46771123456"},   // national rate
         },
         {
             {"070-123 45 678", "", ""},
             {"08-123 4", "", ""},
             {"+46 (0)8-123 45", "", "+46812345"},
         }});
}

TEST_F(CountryNumbers, Slovenia) {
  Check({"SI",
         "386",
         "00",
         {
             {"01 234 56 78", "+38612345678"},  // Ljubljana
             {"041 123 456", "+38641123456"},   // mobile
             {"080 12 34", "+386801234"},       // freephone
         },
         {
             {"041 123 4567", "", ""},
             {"01 234 5", "", ""},
         }});
}

TEST_F(CountryNumbers, Slovakia) {
  Check({"SK",
         "421",
         "00",
         {
             {"02 1234 5678", "+421212345678"},  // Bratislava
             {"055 123 4567", "+421551234567"},  // Kosice
             {"0905 123 456", "+421905123456"},  // mobile
             {"0800 123 456", "+421800123456"},  // freephone
         },
         {
             {"0905 123 45", "", ""},
             {"0905 123 4567", "", ""},
         }});
}

TEST_F(CountryNumbers, Switzerland) {
  Check({"CH",
         "41",
         "00",
         {
             {"044 668 18 00", "+41446681800"},  // Zurich
             {"079 123 45 67", "+41791234567"},  // mobile
             {"0800 123 456", "+41800123456"},   // freephone
             {"0848 123 456", "+41848123456"},   // shared cost
         },
         {
             {"044 668 18 0", "", ""},
             {"079 123 45 678", "", ""},
         }});
}

TEST_F(CountryNumbers, Turkey) {
  Check({"TR",
         "90",
         "00",
         {
             {"0212 123 45 67", "+902121234567"},    // Istanbul
             {"(0312) 123 45 67", "+903121234567"},  // Ankara
             {"0532 123 45 67", "+905321234567"},    // mobile
             {"532 123 45 67", "+905321234567"},     // mobile without the national prefix
             {"0800 123 45 67", "+908001234567"},    // freephone
         },
         {
             {"532 123 45 6", "", ""},
             {"0532 123 45 678", "", ""},
             // Seven digits are a local number or a 444 number: no mask can tell which.
             {"444 1 234", "", ""},
         }});
}

TEST_F(CountryNumbers, Ukraine) {
  Check({"UA",
         "380",
         "00",
         {
             {"044 123 4567", "+380441234567"},   // Kyiv
             {"0322 12 34 56", "+380322123456"},  // Lviv
             {"050 123 45 67", "+380501234567"},  // mobile
             {"067 123 4567", "+380671234567"},   // mobile
             {"0800 123 456", "+380800123456"},   // freephone
         },
         {
             {"050 123 45 6", "", ""},
             {"050 123 45 678", "", ""},
         }});
}

TEST_F(CountryNumbers, UnitedStates) {
  Check({"US",
         "1",
         "011",
         {
             {"(212) 555-0123", "+12125550123"},    // New York
             {"1-415-555-0199", "+14155550199"},    // San Francisco, long distance
             {"1 (800) 555-0199", "+18005550199"},  // toll free
         },
         {
             {"555-0123", "+12125550000", "+12125550123"},  // the caller's area code
             {"555-0123", "", ""},
             {"212 555 012", "", ""},
             {"1 212 555 01234", "", ""},
             {"011 46 8 123 456", "", "+468123456"},
         }});
}

TEST_F(CountryNumbers, SouthAfrica) {
  Check({"ZA",
         "27",
         "00",
         {
             {"021 123 4567", "+27211234567"},  // Cape Town
             {"011 123 4567", "+27111234567"},  // Johannesburg
             {"082 123 4567", "+27821234567"},  // mobile
             {"0800 123 456", "+27800123456"},  // freephone
             {"0860 123 456", "+27860123456"},  // shared cost
         },
         {
             {"082 123 456", "", ""},
             {"082 123 45678", "", ""},
         }});
}

// A calling code with no country line of its own is converted with the named country's masks
// (the last one of each takes any length); a calling code assigned to nobody is not converted.
TEST_F(CountryNumbers, CallingCodesWithoutACountry) {
  const Written cases[] = {
      {"+234 803 123 4567", "", "+2348031234567"},  // Nigeria
      {"00 7 495 123 45 67", "", "+74951234567"},   // Russia
      {"+971 50 123 4567", "", "+971501234567"},    // United Arab Emirates
      {"+28 123 456 789", "", ""},                  // unassigned
  };
  for (const char* country : {"SE", "US", "BR"}) {
    for (const Written& c : cases) {
      std::string number = c.number;
      if (std::string(country) == "US" && number.compare(0, 2, "00") == 0) {
        number = "011" + number.substr(2);
      }
      if (std::string(country) == "BR" && number.compare(0, 2, "00") == 0) continue;
      EXPECT_EQ(localizer_.ConvertToMsisdn(number, country, c.caller), c.msisdn)
          << number << " in " << country;
    }
  }
}

// Every country's own calling code must be listed, or its masks read no international number;
// a code that began another would take that country's numbers.
TEST_F(CountryNumbers, CallingCodesCoverTheTableAndNoneBeginsAnother) {
  KrCountryCodes& table = localizer_.GetCountryTable();
  std::list<std::string> keys;
  ASSERT_EQ(table.GetCountries(keys), 0);
  EXPECT_EQ(keys.size(), 45u);
  const std::list<std::string>& codes = table.GetCallingCodes();
  auto listed = [&](const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  for (const std::string& key : keys) {
    const KrCountryCode* country = table.GetCountry(key);
    ASSERT_NE(country, nullptr) << key;
    EXPECT_FALSE(country->GetName().empty()) << key;
    EXPECT_TRUE(listed(country->GetCallingCode())) << key;
  }
  for (const char* code : {"1", "7", "20", "234", "380", "800", "882", "998"}) {
    EXPECT_TRUE(listed(code)) << code;
  }
  for (const std::string& a : codes) {
    for (const std::string& b : codes) {
      EXPECT_TRUE(a == b || b.compare(0, a.size(), a) != 0) << a << " begins " << b;
    }
  }
}

}  // namespace
