/*
 * Deletes registry keys, registry values and Outlook cache files, and writes single string values,
 * for a clean-up that carries on past failures. The registry functions return a CleanResult, and
 * callers add these up instead of stopping at the first error. A target key that is not there
 * means nothing to do and is no failure. Keys are opened through ChangeKey, which holds the handle
 * for one scope, and trees are removed from the leaves upwards. Names and values are collected
 * before anything is deleted, since deleting shifts the indexes of an enumeration.
 */
#include "setup/washkit/WashkitRegistry.h"

#include "platform/base/file_ops.h"
#include "platform/base/special_folders.h"
#include "platform/module/library.h"

namespace washkit {
namespace {

// A key opened for changes, closed on scope exit.
class ChangeKey {
 public:
  // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
  // one.
  ChangeKey() = default;
  ~ChangeKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  ChangeKey(const ChangeKey&) = delete;
  ChangeKey& operator=(const ChangeKey&) = delete;

  // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a key that is not there, or why it cannot be changed.
  // A key that exists is told from one that cannot be opened for writing by a read first, since
  // a read-only hive refuses write rights before it looks for the key.
  LONG Open(HKEY root, const std::string& path) {
    HKEY probe = nullptr;
    LONG rc = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &probe);
    if (rc != ERROR_SUCCESS) return rc;
    RegCloseKey(probe);
    // Meant for one call per object, as key_ is overwritten without closing an earlier handle.
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool IsMissing(LONG rc) {
  return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // Plain char may be signed, and 0xC4 would then be negative and miss the range below. As
    // unsigned it becomes 0xC4 + 0x20 = 0xE4. 0xD7 is the multiplication sign and has no small
    // form.
    auto u = static_cast<unsigned char>(c);
    // windows-1252: ASCII letters and the accented capitals 0xC0-0xDE (but 0xD7).
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
      c = static_cast<char>(u + 0x20);
  }
  return text;
}

// The sub-key names of a key, all read before anything is deleted.
std::vector<std::string> SubKeyNames(HKEY key) {
  std::vector<std::string> names;
  std::vector<char> name(MAX_PATH + 1);
  for (DWORD index = 0;; ++index) {
    // Set anew on each pass: the call takes the buffer's size in it and gives back the name's
    // length without the terminator.
    DWORD size = static_cast<DWORD>(name.size());
    LONG rc = RegEnumKeyExA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      name.resize(size + 1);
      // At index 0 this wraps to the largest DWORD, and the loop's increment brings it back to 0.
      --index;  // read the same index again with room for it
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), size);
  }
  return names;
}

// Calls itself for each sub-key with the full path as the new parent, because RegDeleteKeyA
// refuses a key that still has sub-keys. For "Software\Korvanta" and "OutlookAddin" the sub-keys
// go first, under "Software\Korvanta\OutlookAddin", and then the key itself.
CleanResult DeleteBelowAndKey(HKEY root, const std::string& parent, const std::string& name) {
  CleanResult result;
  const std::string path = parent.empty() ? name : parent + "\\" + name;
  {
    // The block ends this handle's life before the key is deleted below.
    ChangeKey key;
    LONG rc = key.Open(root, path);
    if (IsMissing(rc)) return result;
    // A key that cannot be opened for changes counts as one failure, and its whole tree is left
    // alone.
    if (rc != ERROR_SUCCESS) {
      ++result.failures;
      return result;
    }
    for (const std::string& sub_key : SubKeyNames(key.get()))
      result.Add(DeleteBelowAndKey(root, path, sub_key));
  }
  HKEY parent_key = root;
  ChangeKey opened_parent;
  if (!parent.empty()) {
    LONG rc = opened_parent.Open(root, parent);
    if (rc != ERROR_SUCCESS) {
      ++result.failures;
      return result;
    }
    parent_key = opened_parent.get();
  }
  LONG rc = RegDeleteKeyA(parent_key, name.c_str());
  // A key that vanished in the meantime is as good as deleted.
  if (rc != ERROR_SUCCESS && !IsMissing(rc)) ++result.failures;
  return result;
}

std::string WithoutTrailingBackslash(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// data keeps the stored bytes unchanged, with a terminating zero only if one was stored.
struct NamedValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Every value of a key, read whole: a short buffer is grown to the size answered and the same
// value read again (a few times at most, should it keep growing meanwhile).
std::vector<NamedValue> Values(HKEY key) {
  std::vector<NamedValue> values;
  std::vector<char> name(1024);
  std::vector<BYTE> data(1024);
  int retries = 0;
  for (DWORD index = 0;;) {
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LONG rc =
        RegEnumValueA(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
    // After four retries a fifth ERROR_MORE_DATA falls through: the value is skipped and the index
    // moves on, while other errors end the list.
    if (rc == ERROR_MORE_DATA && retries++ < 4) {
      // name_size leaves out the terminator, hence >= and + 1; data_size counts all bytes, hence a
      // plain >.
      if (name_size >= name.size()) name.resize(name_size + 1);
      if (data_size > data.size()) data.resize(data_size);
      continue;
    }
    retries = 0;
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_SUCCESS) {
      NamedValue value;
      value.name.assign(name.data(), name_size);
      value.type = type;
      value.data.assign(reinterpret_cast<const char*>(data.data()), data_size);
      values.push_back(std::move(value));
    } else if (rc != ERROR_MORE_DATA) {
      break;
    }
    ++index;
  }
  return values;
}

}  // namespace

CleanResult DeleteRegistryValue(HKEY root, const std::string& key_path, const std::string& name) {
  CleanResult result;
  ChangeKey key;
  LONG rc = key.Open(root, key_path);
  if (IsMissing(rc)) return result;
  // rc carries on from the open, so a refused open and a refused delete each count as one failure,
  // while a missing value counts as none.
  if (rc == ERROR_SUCCESS) rc = RegDeleteValueA(key.get(), name.c_str());
  if (rc != ERROR_SUCCESS && !IsMissing(rc)) ++result.failures;
  return result;
}

CleanResult SetStringValue(HKEY root, const std::string& key_path, const std::string& name,
                           const std::string& text) {
  CleanResult result;
  ChangeKey key;
  LONG rc = key.Open(root, key_path);
  // The key is not created: where it is missing, nothing is written and nothing is reported.
  if (IsMissing(rc)) return result;
  // The size includes the terminating zero, as REG_SZ expects: "abc" is stored as 4 bytes.
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
  if (rc != ERROR_SUCCESS) ++result.failures;
  return result;
}

CleanResult DeleteKeyTree(HKEY root, const std::string& parent_path, const std::string& key_name) {
  return DeleteBelowAndKey(root, WithoutTrailingBackslash(parent_path), key_name);
}

CleanResult DeleteClassesKeyTree(const std::string& parent_path, const std::string& key_name) {
  // HKEY_CLASSES_ROOT is a merged view of Software\Classes in both hives, so the key is deleted in
  // each. "CLSID\" gives "Software\Classes\CLSID", and an empty parent gives "Software\Classes".
  const std::string parent = WithoutTrailingBackslash("Software\\Classes\\" + parent_path);
  CleanResult result = DeleteBelowAndKey(HKEY_CURRENT_USER, parent, key_name);
  result.Add(DeleteBelowAndKey(HKEY_LOCAL_MACHINE, parent, key_name));
  return result;
}

// Takes the second field of a semicolon-separated text and drops its folder:
// "4.0;/opt/a/BrevixOutlook.so;1" gives "BrevixOutlook.so". Without a semicolon the result is
// empty; with just one, the field runs to the end.
std::string ExtensionLibraryFileName(const std::string& data) {
  const size_t first = data.find(';');
  if (first == std::string::npos) return {};
  const size_t second = data.find(';', first + 1);
  std::string field =
      data.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  const size_t slash = field.find_last_of("/\\");
  return slash == std::string::npos ? field : field.substr(slash + 1);
}

CleanResult DeleteValuesNamingLibrary(HKEY root, const std::string& key_path,
                                      const std::vector<std::string>& library_file_names) {
  CleanResult result;
  ChangeKey key;
  LONG rc = key.Open(root, key_path);
  if (IsMissing(rc)) return result;
  if (rc != ERROR_SUCCESS) {
    ++result.failures;
    return result;
  }
  // Works on copies, so the deletions in the loop cannot disturb the enumeration.
  for (const NamedValue& value : Values(key.get())) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) continue;
    // The stored bytes as they are: a text written without its zero has none to drop.
    std::string text = value.data;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    const std::string library = Lower(ExtensionLibraryFileName(text));
    if (library.empty()) continue;
    bool named = false;
    for (const std::string& wanted : library_file_names) named = named || library == Lower(wanted);
    if (!named) continue;
    rc = RegDeleteValueA(key.get(), value.name.c_str());
    if (rc != ERROR_SUCCESS && !IsMissing(rc)) ++result.failures;
  }
  return result;
}

// Returns the folder with a slash at its end, ready for a file name, or an empty string when it
// cannot be found out. The Windows folder is taken as it is; the others get "Microsoft/Outlook"
// appended.
std::string OutlookCacheFolder(int special_folder) {
  std::string folder;
  if (special_folder == kWindowsFolder) {
    std::string buffer(MAX_PATH, '\0');
    UINT length = GetWindowsDirectoryA(buffer.data(), MAX_PATH);
    // A length of MAX_PATH or more is the size needed, not a path that was written.
    if (length == 0 || length >= MAX_PATH) return {};
    folder.assign(buffer.data(), length);
  } else {
    // The folder function comes from the shell library, as Outlook's own tools find it.
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return {};
    using GetFolder = BOOL (*)(HWND, LPSTR, int, BOOL);
    auto get_folder = reinterpret_cast<GetFolder>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderPathA")));
    std::string buffer(MAX_PATH + 1, '\0');
    // FALSE asks for the path without creating the folder. The library is released only after this
    // call, since get_folder points into it.
    const BOOL found = get_folder && get_folder(nullptr, buffer.data(), special_folder, FALSE);
    FreeLibrary(shell);
    if (!found) return {};
    folder = buffer.c_str();
    if (folder.empty()) return {};
    if (folder.back() != '/') folder += '/';
    folder += "Microsoft/Outlook";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Returns 1 when the file was deleted, 0 when there was none or its folder is unknown, and -1 when
// it could not be deleted. The caller goes on to the next folder until it gets a 1, and counts
// each -1 as a failure.
int DeleteOutlookCacheFile(int special_folder, const std::string& file_name) {
  const std::string folder = OutlookCacheFolder(special_folder);
  if (folder.empty()) return 0;
  const std::string path = folder + file_name;
  if (DeleteFileA(path.c_str())) return 1;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

}  // namespace washkit
