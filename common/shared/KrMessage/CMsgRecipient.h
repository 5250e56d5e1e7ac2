// One recipient of a message with its delivery status; owned by the message it was added to.
#pragma once

#include <string>

class CMsgRecipient {
 public:
  CMsgRecipient(const std::string& name, const std::string& number, const std::string& msisdn,
                int type, const std::string& statusText, const std::string& statusLabel);
  virtual ~CMsgRecipient();
  CMsgRecipient(const CMsgRecipient&) = delete;
  CMsgRecipient& operator=(const CMsgRecipient&) = delete;

  // Empties the five texts; type and final flag 0.
  void Clear();

  const std::string& GetName() const { return m_name; }
  const std::string& GetNumber() const { return m_number; }
  const std::string& GetMsisdn() const { return m_msisdn; }
  const std::string& GetStatusText() const { return m_statusText; }
  const std::string& GetStatusLabel() const { return m_statusLabel; }
  int GetType() const { return m_type; }
  int IsFinal() const { return m_isFinal; }
  void SetStatusText(const std::string& text) { m_statusText = text; }
  void SetStatusLabel(const std::string& label) { m_statusLabel = label; }
  void SetFinal(int isFinal) { m_isFinal = isFinal; }

 private:
  std::string m_name;
  std::string m_number;  // as entered (local form)
  std::string m_msisdn;  // international form; matches status records
  std::string m_statusText;
  std::string m_statusLabel;  // first character "F": final
  int m_type = 0;             // 0 to, 1 cc, 2 bcc
  int m_isFinal = 0;
};
