#include "countrycodes/KrCountryCode.h"

#include "countrycodes/KrCountryContext.h"
#include "formserver/strings/QString.h"

void KrCountryCode::DeleteMasks() {
  m_masks.reset();  // each mask unlinks its own chain
  m_maskCount = 0;
}

int KrCountryCode::SetFromFileString(std::string line, KrCountryContext& context) {
  DeleteMasks();
  QString rest(std::move(line));
  m_key = rest.ExtractToken(m_separator);
  m_callingCode = rest.ExtractToken(m_separator);
  m_idd = rest.ExtractToken(m_separator);
  m_ndd = rest.ExtractToken(m_separator);
  KrNumberMask* last = nullptr;
  auto append = [&](std::unique_ptr<KrNumberMask> mask) {
    KrNumberMask* raw = mask.get();
    if (last == nullptr) {
      m_masks = std::move(mask);
    } else {
      last->SetNext(std::move(mask));
    }
    last = raw;
    ++m_maskCount;
  };
  while (!rest.empty()) {
    std::string field = rest.ExtractToken(m_separator);
    auto mask = std::make_unique<KrNumberMask>();
    std::string error;
    if (!mask->Compile(field, m_idd, m_ndd, m_callingCode, error)) {
      context.Log(1, "KrCountryCode::SetFromFileString", error);
      DeleteMasks();
      return 1;
    }
    append(std::move(mask));
  }
  if (m_maskCount == 0) append(std::make_unique<KrNumberMask>());
  m_name = context.LookupName(m_key);
  return m_name.empty() ? 2 : 0;
}

std::string KrCountryCode::ToMsisdn(const std::string& number, const std::string& caller_msisdn,
                                    const std::list<std::string>& codes) const {
  std::string result;
  if (number.empty()) return result;
  std::string reason;
  for (const KrNumberMask* mask = m_masks.get(); mask != nullptr; mask = mask->GetNext()) {
    if (mask->ToMsisdn(number, caller_msisdn, codes, result, reason)) return result;
  }
  return std::string();
}

std::string KrCountryCode::ToNumber(const std::string& number,
                                    const std::list<std::string>& codes) const {
  std::string result;
  if (number.empty()) return result;
  std::string reason;
  for (const KrNumberMask* mask = m_masks.get(); mask != nullptr; mask = mask->GetNext()) {
    if (mask->ToNumber(number, codes, result, reason)) return result;
  }
  return std::string();
}
