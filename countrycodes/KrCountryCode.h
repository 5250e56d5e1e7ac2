// One country of the table: key, display name, calling code, international (IDD) and national
// (NDD) dialling prefixes and the chain of dialling masks from its "country.cfg" line.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "countrycodes/KrNumberMask.h"

class KrCountryContext;

class KrCountryCode {
 public:
  KrCountryCode() = default;
  KrCountryCode(const KrCountryCode&) = delete;
  KrCountryCode& operator=(const KrCountryCode&) = delete;
  ~KrCountryCode() = default;

  // Reads "key;calling code;IDD;NDD;mask;mask;...". 0 accepted, 1 a mask does not compile (logged
  // through the context), 2 the key has no display name.
  int SetFromFileString(std::string line, KrCountryContext& context);
  std::string ToMsisdn(const std::string& number, const std::string& caller_msisdn,
                       const KrCallingCodes& codes) const;
  std::string ToNumber(const std::string& number, const KrCallingCodes& codes) const;
  // True when the first of this country's masks that accepts the number (an MSISDN of this
  // country) reads an area code of at least one digit in it: a geographic number.
  bool ReadsAsGeographic(const std::string& msisdn, const KrCallingCodes& codes) const;

  const std::string& GetKey() const { return m_key; }
  const std::string& GetName() const { return m_name; }
  const std::string& GetCallingCode() const { return m_callingCode; }
  const std::string& GetIdd() const { return m_idd; }
  const std::string& GetNdd() const { return m_ndd; }
  int32_t GetMaskCount() const { return m_maskCount; }
  const KrNumberMask* GetFirstMask() const { return m_masks.get(); }

 private:
  void DeleteMasks();
  // The masks that may accept `number`, in chain order: a mask that begins with I reads only
  // numbers written with the international prefix or "+", every other mask (but the empty one,
  // which reads all) only numbers without; the rest would reject it, so the first mask that
  // accepts is the same as in the whole chain.
  const std::vector<const KrNumberMask*>& MasksFor(const std::string& number) const;

  std::string m_key;
  std::string m_name;
  std::string m_callingCode;
  std::string m_idd;
  std::string m_ndd;
  int32_t m_maskCount = 0;
  std::string m_separator = ";";
  std::unique_ptr<KrNumberMask> m_masks;
  std::vector<const KrNumberMask*> m_internationalMasks;
  std::vector<const KrNumberMask*> m_nationalMasks;
};
