/*
 * Prepares what the dialogs read from outside: files under an install root, the registry value
 * that points to it, entries of the language file and stored messages. The root must be prepared
 * before a language text is changed, so that the change lands in the copied file and is not
 * overwritten by a later copy. Status messages are independent of both and need only an open
 * folder.
 */
#include "formserver/dialogs/tests/DialogFixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/registry/registry.h"

namespace dialog_fixtures {

namespace fs = std::filesystem;

bool PrepareInstallRoot(const std::string& root, const std::string& dataDir,
                        const std::string& picturesDir) {
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  std::error_code error;
  fs::create_directories(root + "/Icons", error);
  for (const auto& file : fs::directory_iterator(dataDir, error))
    if (file.is_regular_file())
      fs::copy_file(file.path(), root + "/" + file.path().filename().string(),
                    fs::copy_options::overwrite_existing, error);
  for (const auto& file : fs::directory_iterator(picturesDir + "/Icons", error))
    fs::copy_file(file.path(), root + "/Icons/" + file.path().filename().string(),
                  fs::copy_options::overwrite_existing, error);
  if (error) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The size includes the terminating null, as REG_SZ data requires.
  RegSetValueExA(key, "InstallRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                 static_cast<DWORD>(root.size() + 1));
  RegCloseKey(key);
  return true;
}

// Rewrites the whole file in memory and then replaces it. A missing file reads as empty, so it is
// created with this one entry if the folder exists.
bool SetLanguageText(const std::string& root, const std::string& key, const std::string& value) {
  const std::string path = root + "/zu.lang";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    // The "=" belongs to the comparison, so a key that is merely the beginning of a longer key
    // does not match.
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      // Binary reading leaves the CR at the end of the line, which shows whether to write CR LF or
      // LF back.
      out << key << "=" << value << (line.ends_with("\r") ? "\r\n" : "\n");
      replaced = true;
    } else {
      out << line << "\n";
    }
  }
  if (!replaced) out << key << "=" << value << "\r\n";
  // Closed before the same path is reopened and truncated; its content is already held in the
  // output buffer.
  in.close();
  std::ofstream write(path, std::ios::binary | std::ios::trunc);
  write << out.str();
  return static_cast<bool>(write);
}

HRESULT AddStatusItem(IMAPIFolder* folder, const std::vector<StatusRecipient>& recipients,
                      LONG status, const FILETIME& sendTime, IMessage** item) {
  *item = nullptr;
  IMessage* made = nullptr;
  HRESULT hr = folder->CreateMessage(nullptr, 0, &made);
  if (FAILED(hr)) return hr;
  std::string msisdns, names, texts, labels;
  // Each list gets one entry per recipient, even an empty one, so equal positions belong to the
  // same recipient. Status texts "Sent" and "" become "Sent;;".
  for (const auto& r : recipients) {
    msisdns += r.msisdn + ";";
    names += r.name + ";";
    texts += r.statusText + ";";
    labels += r.statusLabel + ";";
  }
  // The order here fixes the index of each returned tag, and the first six values below rely on
  // it.
  const LONG ids[] = {NP_RECIP_MSISDNS,       NP_RECIP_NAMES,  NP_RECIP_STATUS_TEXTS,
                      NP_RECIP_STATUS_LABELS, NP_MESSAGE_TYPE, NP_MESSAGE_STATUS};
  MAPINAMEID nameIds[6];
  LPMAPINAMEID namePointers[6];
  for (int i = 0; i < 6; ++i) {
    nameIds[i] = KrNamedProp(ids[i]);
    namePointers[i] = &nameIds[i];
  }
  TidyPropTagArray tags;
  // MAPI_CREATE assigns ids to names the store does not know yet.
  hr = made->GetIDsFromNames(6, namePointers, MAPI_CREATE, &tags);
  if (FAILED(hr) || tags.Get() == nullptr) {
    made->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  SPropValue v[9]{};
  // Tags from GetIDsFromNames carry no type, so each needs one before it is set. The values only
  // point into the local strings, which must stay unchanged until SetProps returns.
  v[0].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_STRING8);
  v[0].Value.lpszA = msisdns.data();
  v[1].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[1], PT_STRING8);
  v[1].Value.lpszA = names.data();
  v[2].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[2], PT_STRING8);
  v[2].Value.lpszA = texts.data();
  v[3].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[3], PT_STRING8);
  v[3].Value.lpszA = labels.data();
  v[4].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[4], PT_LONG);
  v[4].Value.l = 1;
  v[5].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[5], PT_LONG);
  v[5].Value.l = status;
  v[6].ulPropTag = PR_CLIENT_SUBMIT_TIME;
  v[6].Value.ft = sendTime;
  std::string cls = KR_MESSAGE_CLASS;
  v[7].ulPropTag = PR_MESSAGE_CLASS;
  v[7].Value.lpszA = cls.data();
  std::string subject = "Delivery status";
  v[8].ulPropTag = PR_SUBJECT;
  v[8].Value.lpszA = subject.data();
  hr = made->SetProps(9, v, nullptr);
  // The message stays open for reading and writing after the save, so the caller can go on using
  // it.
  if (SUCCEEDED(hr)) hr = made->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *item = made;
  // The reference from CreateMessage passes to the caller, who must release it; on failure it is
  // released here and the output stays null.
  return S_OK;
}

}  // namespace dialog_fixtures
