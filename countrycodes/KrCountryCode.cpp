/*
 * Turns one line of the country table into a record with a chain of dialling masks, and uses those
 * masks to convert numbers to and from international form. SetFromFileString fills the fields and
 * the chain, then sorts the masks into two lists of plain pointers. The conversions choose one
 * list by how the number is written and take the first mask that accepts it. The lists point into
 * the chain that the record owns, so both are emptied and rebuilt together.
 */
#include "countrycodes/KrCountryCode.h"

#include "countrycodes/KrCountryContext.h"
#include "foundation/strings/QString.h"

void KrCountryCode::DeleteMasks() {
  // The lists hold bare pointers into the chain, so they go before the masks they point to.
  m_internationalMasks.clear();
  m_nationalMasks.clear();
  m_masks.reset();  // each mask unlinks its own chain
  m_maskCount = 0;
}

// With IDD "00", both "0031201234567" and "+31201234567" get the international list, while
// "0201234567" gets the national one.
const std::vector<const KrNumberMask*>& KrCountryCode::MasksFor(const std::string& number) const {
  // An empty IDD begins every number.
  const bool international =
      number.compare(0, m_idd.size(), m_idd) == 0 || (!number.empty() && number[0] == '+');
  return international ? m_internationalMasks : m_nationalMasks;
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
    // Compiling needs the IDD, NDD and calling code, which is why these stand before the masks in
    // the line.
    if (!mask->Compile(field, m_idd, m_ndd, m_callingCode, error)) {
      context.Log(1, "KrCountryCode::SetFromFileString", error);
      DeleteMasks();
      return 1;
    }
    append(std::move(mask));
  }
  // A line without masks still gets one, the empty mask, so the chain holds at least one mask
  // after success.
  if (m_maskCount == 0) append(std::make_unique<KrNumberMask>());
  for (const KrNumberMask* mask = m_masks.get(); mask != nullptr; mask = mask->GetNext()) {
    const std::string& letters = mask->GetLetters();
    if (letters.empty() || letters[0] == 'I') m_internationalMasks.push_back(mask);
    if (letters.empty() || letters[0] != 'I') m_nationalMasks.push_back(mask);
  }
  m_name = context.LookupName(m_key);
  // Result 2 leaves the masks in place; the caller has to drop the record.
  return m_name.empty() ? 2 : 0;
}

bool KrCountryCode::ReadsAsGeographic(const std::string& msisdn,
                                      const KrCallingCodes& codes) const {
  if (msisdn.empty()) return false;
  for (const KrNumberMask* mask : MasksFor(msisdn)) {
    std::string work;
    std::string reason;
    bool has_area = false;
    bool foreign_code = false;
    bool own_code = false;
    // The first accepting mask decides, even when the answer is false; later masks are not asked.
    if (mask->Match(msisdn, codes, work, reason, has_area, foreign_code, own_code)) {
      return own_code && has_area && mask->GetAreaMax() > 0;
    }
  }
  return false;
}

std::string KrCountryCode::ToMsisdn(const std::string& number, const std::string& caller_msisdn,
                                    const KrCallingCodes& codes) const {
  std::string result;
  if (number.empty()) return result;
  // A mask without an area code borrows the caller's. A caller's number without an area code
  // (a mobile, as an SMS user's number usually is) has none to lend: its leading digits would
  // turn a local landline number into someone's mobile number.
  static const std::string kNoCaller;
  const std::string& area_source =
      ReadsAsGeographic(caller_msisdn, codes) ? caller_msisdn : kNoCaller;
  std::string reason;
  for (const KrNumberMask* mask : MasksFor(number)) {
    if (mask->ToMsisdn(number, area_source, codes, result, reason)) return result;
  }
  // Whatever a rejecting mask left in result is not returned.
  return std::string();
}

std::string KrCountryCode::ToNumber(const std::string& number, const KrCallingCodes& codes) const {
  std::string result;
  if (number.empty()) return result;
  std::string reason;
  for (const KrNumberMask* mask : MasksFor(number)) {
    if (mask->ToNumber(number, codes, result, reason)) return result;
  }
  return std::string();
}
