// One dialling mask of a country: the order of prefixes in a written number and how many digits
// its area code and subscriber number have. Letters: I international prefix (the country's IDD
// or "+"), N national prefix, C a calling code from the table's list, P(n) a carrier selection
// prefix of n characters, A(min-max) area code, S(min-max) subscriber number. Masks are chained
// in file order; each mask owns the next one. A compiled mask is read-only, so conversions on
// several threads may share it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "countrycodes/KrCallingCodes.h"

class KrNumberMask {
 public:
  KrNumberMask() = default;
  KrNumberMask(const KrNumberMask&) = delete;
  KrNumberMask& operator=(const KrNumberMask&) = delete;
  ~KrNumberMask();

  // Drops the rest of the chain and empties the mask.
  void Reset();
  // False with "Invalid mask. <reason>" in the error text when the mask text is not valid.
  bool Compile(const std::string& mask, const std::string& idd, const std::string& ndd,
               const std::string& calling_code, std::string& error);
  // The bounds group of a letter: "(min-max)", or "(n)" in the single form (maximum n, minimum
  // 0). The text runs from the letter to the end of the mask. False with the reason.
  static bool ParseBounds(const std::string& text, uint32_t& minimum, uint32_t& maximum,
                          bool single, std::string& reason);

  bool Match(const std::string& number, const KrCallingCodes& codes, std::string& work,
             std::string& reason, bool& has_area, bool& foreign_code, bool& own_code) const;
  // Replaces the caller's own MSISDN by its area code; false with the reason.
  bool ExtractAreaCode(std::string& msisdn, std::string& reason) const;
  bool ToMsisdn(const std::string& number, const std::string& caller_msisdn,
                const KrCallingCodes& codes, std::string& result, std::string& reason) const;
  bool ToNumber(const std::string& number, const KrCallingCodes& codes, std::string& result,
                std::string& reason) const;
  std::string Dump() const;

  const std::string& GetLetters() const { return m_letters; }
  uint32_t GetMinLength() const { return m_minLength; }
  uint32_t GetMaxLength() const { return m_maxLength; }
  uint32_t GetCspLength() const { return m_cspLength; }
  uint32_t GetAreaMin() const { return m_areaMin; }
  uint32_t GetAreaMax() const { return m_areaMax; }
  uint32_t GetSubscriberMin() const { return m_subscriberMin; }
  uint32_t GetSubscriberMax() const { return m_subscriberMax; }

  KrNumberMask* GetNext() const { return m_next.get(); }
  void SetNext(std::unique_ptr<KrNumberMask> next) { m_next = std::move(next); }
  std::unique_ptr<KrNumberMask> TakeNext() { return std::move(m_next); }

 private:
  uint32_t m_minLength = 0;
  uint32_t m_maxLength = 0;
  uint32_t m_cspLength = 0;
  uint32_t m_areaMin = 0;
  uint32_t m_areaMax = 0;
  uint32_t m_subscriberMin = 0;
  uint32_t m_subscriberMax = 0;
  std::string m_idd;
  std::string m_ndd;
  std::string m_callingCode;
  std::string m_letters;
  std::unique_ptr<KrNumberMask> m_next;
};
