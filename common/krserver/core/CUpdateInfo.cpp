/*
 * Keeps the latest update answer as strings of its own and compares version numbers. Assign copies
 * the fields of a client core record, drops a download address that IsWebAddress rejects, and
 * replaces the stored answer under m_lock; SetErrorText adds the user's text in a separate step.
 * Readers take single copies or a Snapshot of one answer, and the target window is stored beside
 * the answer under the same lock.
 */
#include "common/krserver/core/CUpdateInfo.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "common/shared/trace/WriteTrace.h"

namespace {

// sscanf stops at the first part it cannot read and leaves the rest at 0: "4.6" gives 4, 6, 0, 0
// and "4.x.7" gives 4, 0, 0, 0.
std::array<int, 4> ReadVersion(const std::string& text) {
  std::array<int, 4> parts{0, 0, 0, 0};
  std::sscanf(text.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
  return parts;
}

std::string TextOf(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool CUpdateInfo::IsWebAddress(const std::string& address) {
  size_t rest = 0;
  if (StartsWithNoCase(address, "https://"))
    rest = 8;
  else if (StartsWithNoCase(address, "http://"))
    rest = 7;
  else
    return false;
  if (rest >= address.size() || address[rest] == '/' || address[rest] == '?' ||
      address[rest] == '#')
    return false;
  // The unsigned type keeps bytes from 0x80 up out of the first test; as negative chars they would
  // count as below 0x20.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool CUpdateInfo::IsNewerVersion(const std::string& version) const {
  const std::array<int, 4> given = ReadVersion(version);
  // GetVersion takes m_lock itself, and the mutex is not recursive, so this method must not hold
  // the lock here.
  const std::array<int, 4> mine = ReadVersion(GetVersion());
  // The first differing part decides, by number and not by text: stored 4.10.0 is newer than 4.9.5
  // because 10 > 9. Equal versions give false.
  for (size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != given[i]) return mine[i] > given[i];
  return false;
}

void CUpdateInfo::Assign(const clientcore::KRUPDATE_RESULT& record) {
  // Copying, checking and tracing the address happen before the lock is taken, so readers wait
  // only for the assignments.
  std::string address = TextOf(record.UpdateText2);
  if (!address.empty() && !IsWebAddress(address)) {
    auto trace = KR_TRACE_RECORD(1, "CUpdateInfo::Assign");
    WriteTrace(&trace, "Download address [%s] is not an http or https address; not kept",
               address.c_str());
    address.clear();
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_version = TextOf(record.UpdateText1);
  m_description = TextOf(record.UpdateText3);
  m_downloadAddress = std::move(address);
  m_errorFlag = static_cast<int>(record.IsError);
  m_errorLabel = TextOf(record.ErrorLabel);
  m_errorMessage = TextOf(record.ErrorMessage);
}

CUpdateInfo::Snapshot CUpdateInfo::GetSnapshot() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return Snapshot{m_version, m_description, m_downloadAddress};
}

// Works on the snapshot's own strings without a lock, so a new answer arriving meanwhile does not
// change the result.
bool CUpdateInfo::Snapshot::IsNewerThan(const std::string& installed) const {
  const std::array<int, 4> given = ReadVersion(installed);
  const std::array<int, 4> mine = ReadVersion(version);
  for (size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != given[i]) return mine[i] > given[i];
  return false;
}

void CUpdateInfo::SetErrorText(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_errorText = text;
}

std::string CUpdateInfo::GetVersion() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_version;
}

std::string CUpdateInfo::GetDescription() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_description;
}

std::string CUpdateInfo::GetDownloadAddress() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_downloadAddress;
}

int CUpdateInfo::GetErrorFlag() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_errorFlag;
}

std::string CUpdateInfo::GetErrorLabel() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_errorLabel;
}

std::string CUpdateInfo::GetErrorMessage() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_errorMessage;
}

std::string CUpdateInfo::GetErrorText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_errorText;
}

void CUpdateInfo::SetTarget(HWND window, UINT message) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_targetWindow = window;
  m_targetMessage = message;
}

void CUpdateInfo::GetTarget(HWND* window, UINT* message) const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Either pointer may be null when the caller wants one value. Reading both under one lock keeps
  // a window paired with its own message.
  if (window != nullptr) *window = m_targetWindow;
  if (message != nullptr) *message = m_targetMessage;
}
