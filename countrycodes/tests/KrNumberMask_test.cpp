// The mask language: compilation and both conversions, one mask at a time.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "countrycodes/KrNumberMask.h"

namespace {

struct CompileCase {
  const char* mask;
  const char* idd;
  const char* ndd;
  bool ok;
  const char* letters_or_error;  // the letters on success, the error text on failure
  unsigned min_length;
  unsigned max_length;
};

TEST(KrNumberMaskCompile, Table) {
  const CompileCase cases[] = {
      {"", "00", "0", true, "", 0, 0},
      {"NA(1-3)S(5-8)", "00", "0", true, "NAS", 7, 12},
      {"ICA(1-3)S(5-8)", "00", "0", true, "ICAS", 8, 16},
      {"IP(2)CA(2-2)S(8-8)", "00", "0", true, "IPCAS", 14, 17},
      {"ICA(2-2)S(8-8)", "00", "0", true, "ICAS", 12, 15},
      {"S(7-7)", "00", "0", true, "S", 7, 7},
      {"A(3-3)", "00", "0", true, "A", 3, 3},
      {"A( 3 - 4 )S(5-5)", "00", "0", true, "AS", 8, 9},  // blanks inside parentheses
      {"N", "00", "", true, "N", 0, 0},                   // empty NDD adds nothing
      {"I", "", "0", true, "I", 1, 0},                    // empty IDD: maximum stays 0
      // A letter without its own parentheses takes the next group; the walk resumes after it.
      {"AS(5-8)", "00", "0", true, "A", 5, 8},
      {"S(5-4)", "00", "0", false, "Invalid mask. Invalid bounds", 0, 0},
      {"A(3)S(5-8)", "00", "0", false, "Invalid mask. Limit expected", 0, 0},
      {"A(3)", "00", "0", false, "Invalid mask. Format error", 0, 0},
      {"A(", "00", "0", false, "Invalid mask. Format error", 0, 0},
      {"A", "00", "0", false, "Invalid mask. \"(\" expected", 0, 0},
      {"A(-3)", "00", "0", false, "Invalid mask. Limit expected", 0, 0},
      {"NA(1-3) S(5-8)", "00", "0", false, "Invalid mask. Unexpected character found", 0, 0},
      {"X", "00", "0", false, "Invalid mask. Unexpected character found", 0, 0},
      {"n", "00", "0", false, "Invalid mask. Unexpected character found", 0, 0},
      {"P(x)", "00", "0", false, "Invalid mask. Limit expected", 0, 0},
      {"S(1-999)", "00", "0", false, "Invalid mask. Invalid bounds", 0, 0},
  };
  for (const CompileCase& c : cases) {
    KrNumberMask mask;
    std::string error = "sentinel";
    bool ok = mask.Compile(c.mask, c.idd, c.ndd, "46", error);
    EXPECT_EQ(ok, c.ok) << "mask " << c.mask << " error " << error;
    if (ok) {
      EXPECT_EQ(mask.GetLetters(), c.letters_or_error) << c.mask;
      EXPECT_EQ(mask.GetMinLength(), c.min_length) << c.mask;
      EXPECT_EQ(mask.GetMaxLength(), c.max_length) << c.mask;
      EXPECT_EQ(error, "sentinel") << c.mask;
    } else {
      EXPECT_EQ(error, c.letters_or_error) << c.mask;
    }
  }
}

TEST(KrNumberMaskCompile, DumpShowsTheCompiledBounds) {
  KrNumberMask mask;
  std::string error;
  ASSERT_TRUE(mask.Compile("IP(2)A(1-3)S(5-8)", "00", "0", "55", error));
  EXPECT_EQ(mask.Dump(),
            "----Begin Mask dump----------------\nMask:         IPAS\nIDD:          00\n"
            "NDD:          0\nCSP:          (2)\nContry code:   \nArea code:    (1,3)\n"
            "Subscriber nr:(5,8)\nMin nr len:   9\nMax nr len:   15\n"
            "----End Mask dump-------------------");
}

struct ConvertCase {
  const char* mask;
  const char* code;  // the mask's own calling code
  const char* idd;
  const char* ndd;
  const char* number;
  const char* caller;
  const char* msisdn;  // "" when ToMsisdn rejects
  const char* local;   // "" when ToNumber rejects
};

TEST(KrNumberMaskConvert, Table) {
  const std::list<std::string> codes = {"1", "44", "46", "47", "55"};
  const ConvertCase cases[] = {
      // National and international Swedish numbers.
      {"NA(1-3)S(5-8)", "46", "00", "0", "08123456", "", "+468123456", "08123456"},
      {"ICA(1-3)S(5-8)", "46", "00", "0", "+4681234567", "", "+4681234567", "+4681234567"},
      {"ICA(1-3)S(5-8)", "46", "00", "0", "004722334455", "", "+4722334455", "+4722334455"},
      {"ICA(1-3)S(5-8)", "46", "00", "0", "+4981234567", "", "", ""},   // 49 is not listed
      {"NA(1-3)S(5-8)", "46", "00", "0", "+468123456", "", "", ""},     // "+" before N
      {"NA(1-3)S(5-8)", "46", "00", "0", "008123456", "", "", ""},      // IDD where NDD is due
      {"NA(1-3)S(5-8)", "46", "00", "0", "18123456", "", "", ""},       // NDD mismatch
      {"NA(1-3)S(5-8)", "46", "00", "0", "012345", "", "", ""},         // too short
      {"NA(1-3)S(5-8)", "46", "00", "0", "0123456789012", "", "", ""},  // too long
      // Area code from the caller's own number.
      {"S(7-7)", "46", "00", "0", "1234567", "+4681234567", "+4681234567", "1234567"},
      {"S(7-7)", "46", "00", "0", "1234567", "004681234567", "+4681234567", "1234567"},
      {"S(7-7)", "46", "00", "0", "1234567", "", "", "1234567"},
      {"S(7-7)", "46", "00", "0", "1234567", "+4781234567", "", "1234567"},  // other country
      {"S(6-7)", "46", "00", "0", "1234567", "+4681234567", "", "1234567"},  // bounds differ
      // Brazil: 00 must be followed by a carrier code, "+" must not be.
      {"IP(2)CA(2-2)S(8-8)", "55", "00", "0", "0021551133334444", "", "+551133334444",
       "+551133334444"},
      {"IP(2)CA(2-2)S(8-8)", "55", "00", "0", "+21551133334444", "", "", ""},
      {"ICA(2-2)S(8-8)", "55", "00", "0", "+551133334444", "", "+551133334444", "+551133334444"},
      {"ICA(2-2)S(8-8)", "55", "00", "0", "00551133334444", "", "", ""},
      // P removes its characters whatever they are.
      {"NP(2)A(2-2)S(8-8)", "55", "00", "0", "0xx1133334444", "", "+551133334444", "0xx1133334444"},
      // An empty mask: the number as it is, but no MSISDN (no subscriber part to go by).
      {"", "46", "00", "0", "12", "+4681234567", "", "12"},
      // Empty IDD: a mask not starting with I rejects everything; I removes nothing.
      {"NA(1-3)S(5-8)", "46", "", "0", "08123456", "", "", ""},
      {"IA(1-3)S(5-8)", "46", "", "0", "8123456", "", "+468123456", "8123456"},
      // Empty NDD: N removes nothing.
      {"NA(0-0)S(8-8)", "47", "00", "", "22334455", "", "+4722334455", "22334455"},
  };
  for (const ConvertCase& c : cases) {
    KrNumberMask mask;
    std::string error;
    ASSERT_TRUE(mask.Compile(c.mask, c.idd, c.ndd, c.code, error)) << c.mask << ": " << error;
    std::string result;
    std::string reason;
    bool ok = mask.ToMsisdn(c.number, c.caller, codes, result, reason);
    EXPECT_EQ(ok ? result : std::string(), c.msisdn)
        << "ToMsisdn " << c.mask << " " << c.number << " reason " << reason;
    result.clear();
    ok = mask.ToNumber(c.number, codes, result, reason);
    EXPECT_EQ(ok ? result : std::string(), c.local)
        << "ToNumber " << c.mask << " " << c.number << " reason " << reason;
  }
}

TEST(KrNumberMaskConvert, MsisdnKeepsAtMostFourteenDigitsAfterThePrefixes) {
  const std::list<std::string> codes = {"46"};
  KrNumberMask mask;
  std::string error;
  ASSERT_TRUE(mask.Compile("NA(1-3)S(5-14)", "00", "0", "46", error));
  std::string result;
  std::string reason;
  EXPECT_TRUE(mask.ToMsisdn("0" + std::string(14, '5'), "", codes, result, reason)) << reason;
  EXPECT_EQ(result, "+46" + std::string(14, '5'));
  result.clear();
  EXPECT_FALSE(mask.ToMsisdn("0" + std::string(15, '5'), "", codes, result, reason));
  EXPECT_EQ(result, "");
  // The number form has no such limit.
  EXPECT_TRUE(mask.ToNumber("0" + std::string(15, '5'), codes, result, reason)) << reason;
  EXPECT_EQ(result, "0" + std::string(15, '5'));
}

TEST(KrNumberMaskConvert, FirstListedCodeWinsOverTheLongerOne) {
  KrNumberMask mask;
  std::string error;
  ASSERT_TRUE(mask.Compile("ICA(1-3)S(5-8)", "00", "0", "46", error));
  std::string result;
  std::string reason;
  // With 4 before 47, C finds 4: the bounds grow by 1, so 4722334455 (10) fits 7..12.
  EXPECT_TRUE(mask.ToNumber("+4722334455", {"4", "47", "46"}, result, reason)) << reason;
  EXPECT_EQ(result, "+4722334455");
  // A rest of 7 characters shows the difference: 7..12 with 4 first, 8..13 with 47 first.
  result.clear();
  EXPECT_TRUE(mask.ToNumber("+4712345", {"4", "47"}, result, reason)) << reason;
  EXPECT_FALSE(mask.ToNumber("+4712345", {"47", "4"}, result, reason));
  EXPECT_EQ(reason, "[Country code]+[Area code]+[Subscriber number] is to short");
  // The own code is tested on its own, so 46 is still removed behind an earlier 4.
  EXPECT_TRUE(mask.ToMsisdn("+4681234567", "", {"4", "46"}, result, reason)) << reason;
  EXPECT_EQ(result, "+4681234567");
  // No codes at all: C rejects.
  EXPECT_FALSE(mask.ToNumber("+4681234567", {}, result, reason));
  EXPECT_EQ(reason, "Invalid country code");
}

TEST(KrNumberMaskConvert, RejectionReasons) {
  struct Case {
    const char* mask;
    const char* idd;
    const char* ndd;
    const char* number;
    const char* reason;
  };
  const Case cases[] = {
      {"NA(1-3)S(5-8)", "00", "0", "+46812345", "Unexpected IDD found"},
      {"ICA(1-3)S(5-8)", "00", "0", "4681234567", "IDD mismatch"},
      {"IA(1-3)S(5-8)", "0", "00", "0012345678", "Found NDD while looking for IDD"},
      {"NA(1-3)S(5-8)", "00", "0", "00812345", "Unexpected IDD found"},
      {"NP(4)S(1-8)", "00", "0", "012", "Number is to short"},
      {"S(1-2)", "00", "0", "123", "Number is to long"},
  };
  for (const Case& c : cases) {
    KrNumberMask mask;
    std::string error;
    ASSERT_TRUE(mask.Compile(c.mask, c.idd, c.ndd, "46", error)) << error;
    std::string work = "untouched";
    std::string reason;
    bool area = true, foreign = true, own = true;
    EXPECT_FALSE(mask.Match(c.number, {"46"}, work, reason, area, foreign, own)) << c.number;
    EXPECT_EQ(reason, c.reason) << c.mask << " " << c.number;
  }
}

}  // namespace
