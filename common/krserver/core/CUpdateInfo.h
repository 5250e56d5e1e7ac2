// The answer of the last client-update check, and the window that wants to hear about it.
//
// Written on the core thread (the answer) and the main thread (the target), read on the GUI
// thread: every member is behind one lock and the getters hand out copies.
#pragma once

#include <mutex>
#include <string>

#include "clientcore/KrResultRecords.h"
#include "platform/base/types.h"
#include "platform/window/window_types.h"

class CUpdateInfo {
 public:
  CUpdateInfo() = default;
  virtual ~CUpdateInfo() = default;
  CUpdateInfo(const CUpdateInfo&) = delete;
  CUpdateInfo& operator=(const CUpdateInfo&) = delete;

  // True when the stored version is newer than `version`; both read as four dotted numbers, a
  // part that cannot be read counting as 0.
  bool IsNewerVersion(const std::string& version) const;
  // Takes version, description, download address and the error fields of an answer (a null text
  // reads as empty). The download address is later opened in a browser, so only an absolute
  // http or https address is kept; anything else is stored empty and logged. The user error
  // text stays as it was.
  void Assign(const clientcore::KRUPDATE_RESULT& record);
  void SetErrorText(const std::string& text);

  // Version, message and download address of one answer, read together: separate getters could
  // mix two answers when a new one arrives in between.
  struct Snapshot {
    std::string version;
    std::string description;
    std::string downloadAddress;
    // True when `version` is newer than `installed` (four dotted numbers, as IsNewerVersion).
    bool IsNewerThan(const std::string& installed) const;
  };
  Snapshot GetSnapshot() const;

  std::string GetVersion() const;
  std::string GetDescription() const;
  std::string GetDownloadAddress() const;
  int GetErrorFlag() const;
  std::string GetErrorLabel() const;
  std::string GetErrorMessage() const;
  std::string GetErrorText() const;

  // The window told with `message` once an answer has arrived; a null window tells nobody.
  void SetTarget(HWND window, UINT message);
  void GetTarget(HWND* window, UINT* message) const;

  // True for an absolute http or https address with a host and no blanks or control characters.
  static bool IsWebAddress(const std::string& address);

 private:
  mutable std::mutex m_lock;
  std::string m_version;
  std::string m_description;
  std::string m_downloadAddress;
  int m_errorFlag = 0;
  std::string m_errorLabel;
  std::string m_errorMessage;
  std::string m_errorText;
  HWND m_targetWindow = nullptr;
  UINT m_targetMessage = 0;
};
