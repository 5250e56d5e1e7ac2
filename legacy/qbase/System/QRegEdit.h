// One open registry key, read and written by value type. Every failure throws QGenException
// (codes 1501-1508) with the registry call's own result as Win32 error. The destructor closes the
// key without throwing. Single owner (not copyable).
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"
#include "platform/registry/registry.h"

class QRegEdit {
 public:
  QRegEdit() = default;
  QRegEdit(const QRegEdit&) = delete;
  QRegEdit& operator=(const QRegEdit&) = delete;
  virtual ~QRegEdit();

  void CloseKey();
  void CreateKey(DWORD* disposition, HKEY root, const char* path, REGSAM access);
  // Removes the sub-key only when it has no sub-keys.
  void DeleteKey(const char* path);
  // Removes the sub-key with everything below it.
  void DeleteKeyAndSubKeys(const char* path);
  void DeleteValue(const char* name);
  // True while a value with this index exists; false after the last one.
  bool EnumValue(DWORD index, std::string& name, DWORD& type);
  // A REG_SZ value (other types: 1504). A missing value gives the default when one is passed.
  void GetValue(const char* name, std::string& text, const char* default_text = nullptr);
  // A REG_DWORD value (other types: 1504, the number 0). A missing value gives the default when
  // one is passed.
  void GetValue(const char* name, DWORD& number, std::optional<DWORD> default_number = {});
  // A REG_BINARY value into the buffer.
  void GetValue(const char* name, void* buffer, DWORD size);
  DWORD GetValueLen(const char* name);
  void OpenKey(HKEY root, const char* path, REGSAM access);
  // Opens the path under the first root, and only when it is not there under the second. True
  // when the key was opened under the second root.
  bool OpenKey(HKEY first_root, HKEY second_root, const char* path, REGSAM access);
  void QueryInfoKey(DWORD* sub_keys, DWORD* values);
  void SetValue(const char* name, const std::string& text);
  void SetValue(const char* name, DWORD number);
  void SetValue(const char* name, const void* data, DWORD size);

  HKEY GetKey() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};
