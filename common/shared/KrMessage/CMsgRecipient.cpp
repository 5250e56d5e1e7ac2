/*
 * Copies the texts it is given; the final flag starts at 0.
 */
#include "common/shared/KrMessage/CMsgRecipient.h"

CMsgRecipient::CMsgRecipient(const std::string& name, const std::string& number,
                             const std::string& msisdn, int type, const std::string& statusText,
                             const std::string& statusLabel)
    : m_name(name),
      m_number(number),
      m_msisdn(msisdn),
      m_statusText(statusText),
      m_statusLabel(statusLabel),
      m_type(type) {}

CMsgRecipient::~CMsgRecipient() = default;

// The object stays usable afterwards, but its type 0 then reads as a "to" recipient.
void CMsgRecipient::Clear() {
  m_name.clear();
  m_number.clear();
  m_msisdn.clear();
  m_statusText.clear();
  m_statusLabel.clear();
  m_type = 0;
  m_isFinal = 0;
}
