/*
 * Holds the raw bytes of a sound or clip and turns them into base64 for the message, or into a
 * temporary file for the shell to play. Both loads follow one path: the extension settles the
 * content type, the name gives the content id, the bytes are stored, and Update encodes and
 * measures. The order matters, because the measured part contains the type and the id. Writing a
 * part only reads the stored base64.
 */
#include "formserver/views/mms/MmsDataItem.h"

#include <strings.h>

#include "common/shared/trace/WriteTrace.h"
#include "platform/base/access_rights.h"
#include "platform/base/errors.h"
#include "platform/base/file_io.h"
#include "platform/base/file_ops.h"
#include "platform/base/handles.h"
#include "platform/base/special_folders.h"
#include "platform/shell/shell_execute.h"
#include "platform/window/window.h"

namespace {

// Closes the handle on each early return; Close resets it, so closing by hand and the destructor
// do not close twice.
struct FileHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~FileHandle() { Close(); }
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

// The extension the shell opens a file of this type by.
const char* ExtensionFor(const std::string& contentType) {
  static constexpr MmsMediaType kTypes[] = {{".mid", "audio/midi"},
                                            {".amr", "audio/amr"},
                                            {".wav", "audio/x-wav"},
                                            {".3gp", "video/3gpp"}};
  for (const auto& t : kTypes)
    if (contentType == t.contentType) return t.extension;
  return nullptr;
}

}  // namespace

// The content type the extension names, or false for one no sound or clip may have; the item's
// type and id are cleared first either way.
bool MmsDataItem::TakeContentType(const std::string& extension) {
  m_contentType.clear();
  m_contentId.clear();
  // The extension comes without its dot, since the loads add one when they build the name. The
  // loop does not stop at a match, so the last matching entry wins.
  for (const MmsMediaType* t = SupportedTypes(); t->extension; ++t)
    if (strcasecmp(extension.c_str(), t->extension) == 0) m_contentType = t->contentType;
  return !m_contentType.empty();
}

bool MmsDataItem::LoadFromFile(const std::string& path, const std::string& name,
                               const std::string& extension) {
  if (!TakeContentType(extension)) return false;

  FileHandle file;
  file.handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = GetFileSize(file.handle, &high);
  // INVALID_FILE_SIZE is also a valid low half: a file of 4,294,967,295 bytes gives it with high
  // 0, so only the last error tells failure.
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  SetContentId(name + "." + extension);
  // A sound and a clip alike must be below 4 GB (the length is kept in 32 bits) and not empty.
  m_sizeHigh = high;
  // The low half alone would mislead: a file of 4 GB and 1 byte has high 1 and size 1.
  if (high != 0 || size == 0) return false;
  std::vector<std::uint8_t> data(size);
  DWORD read = 0;
  if (!ReadFile(file.handle, data.data(), size, &read, nullptr) || read != size) return false;
  file.Close();
  m_data = std::move(data);
  m_dataLength = size;
  return Update();
}

bool MmsDataItem::LoadFromMemory(std::vector<std::uint8_t> bytes, const std::string& name,
                                 const std::string& extension) {
  if (!TakeContentType(extension)) return false;
  SetContentId(name + "." + extension);
  m_sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(bytes.size()) >> 32);
  if (m_sizeHigh != 0 || bytes.empty()) return false;
  m_dataLength = static_cast<DWORD>(bytes.size());
  m_data = std::move(bytes);
  return Update();
}

// The text is built aside, so a failed encoding keeps the former data. EncodeBase64 refuses more
// than INT_MAX / 3 bytes, so a file far below 4 GB can still fail here.
bool MmsDataItem::Encode() {
  std::string text;
  if (!EncodeBase64(m_data.data(), m_dataLength, text)) return false;
  m_encodedData = std::move(text);
  return true;
}

std::string MmsDataItem::WriteMimePartAs(const std::string& boundary,
                                         const std::string& contentId) const {
  std::string out;
  AppendAttachmentPart(boundary, contentId, m_contentType, m_encodedData, out);
  return out;
}

void MmsDataItem::AppendMimePartAs(const std::string& boundary, const std::string& contentId,
                                   std::string& out) const {
  AppendAttachmentPart(boundary, contentId, m_contentType, m_encodedData, out);
}

bool MmsDataItem::Play() const {
  char folder[MAX_PATH + 1] = {};
  char temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder || !GetTempFileNameA(folder, "TFR", 0, temp))
    return false;
  const std::string created = temp;
  const char* extension = ExtensionFor(m_contentType);
  FileHandle file;
  file.handle = CreateFileA(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  DWORD written = 0;
  const bool ok = file.handle != INVALID_HANDLE_VALUE && extension &&
                  WriteFile(file.handle, m_data.data(), m_dataLength, &written, nullptr) &&
                  written == m_dataLength;
  // The file was opened without sharing, so it must be closed before it can be renamed or read by
  // a player.
  file.Close();
  const std::string named = created + (extension ? extension : "");
  // The shell chooses by the last extension, so x.tmp becomes x.tmp.mid. A leftover of that name
  // is deleted first because the move does not replace files; the result of that deletion does not
  // matter.
  if (!ok || (DeleteFileA(named.c_str()), !MoveFileExA(created.c_str(), named.c_str(), 0))) {
    DeleteFileA(created.c_str());
    return false;
  }
  // The file stays in the private temporary folder for the player to read.
  auto answer = [](HINSTANCE result) {
    return static_cast<int>(reinterpret_cast<intptr_t>(result));
  };
  const int result =
      answer(ShellExecuteA(nullptr, "open", named.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteA reports success as a value above 32; of the failures only a missing or
  // incomplete association leads on to the Open With request.
  if (result > 32) return true;
  if (result != SE_ERR_NOASSOC && result != SE_ERR_ASSOCINCOMPLETE) return false;
  char system[MAX_PATH + 1] = {};
  const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH) return false;
  const std::string parameters = "shell32.dll,OpenAs_RunDLL " + named;
  return answer(ShellExecuteA(GetDesktopWindow(), nullptr, "RUNDLL32.EXE", parameters.c_str(),
                              system, SW_SHOWNORMAL)) > 32;
}
