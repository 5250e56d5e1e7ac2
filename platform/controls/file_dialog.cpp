#include "platform/controls/file_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/paths.h"
#include "platform/controls/interaction.h"

namespace {

thread_local DWORD last_error = 0;

constexpr DWORD kUnsupported =
    OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE | OFN_ALLOWMULTISELECT;

BOOL Fail(DWORD error) {
  last_error = error;
  return FALSE;
}

std::vector<std::pair<std::string, std::string>> Filters(LPCSTR list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!list) return pairs;
  while (*list) {
    std::string description = list;
    list += description.size() + 1;
    if (!*list) {  // a description without patterns ends the list
      pairs.emplace_back(std::move(description), std::string());
      break;
    }
    std::string patterns = list;
    list += patterns.size() + 1;
    pairs.emplace_back(std::move(description), std::move(patterns));
  }
  return pairs;
}

bool IsFolder(const std::string& native) {
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool IsFile(const std::string& native) {
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

void Refuse(const char* why, const std::string& path) {
  std::fprintf(stderr, "file dialog: answer refused (%s): %s\n", why, path.c_str());
}

BOOL Run(LPOPENFILENAMEA ofn, bool save) {
  last_error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if ((ofn->Flags & kUnsupported) != 0 || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    std::fprintf(stderr, "file dialog: unsupported request (flags 0x%x)\n",
                 static_cast<unsigned>(ofn->Flags));
    return Fail(CDERR_INITIALIZATION);
  }
  platform::FileDialogRequest request;
  request.owner = ofn->hwndOwner;
  request.save = save;
  request.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  request.filters = Filters(ofn->lpstrFilter);
  request.filter_index = static_cast<int>(ofn->nFilterIndex);
  request.flags = ofn->Flags;
  request.file = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  std::string folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  if (!folder.empty() && IsFile(platform::Cp1252ToUtf8(folder))) folder = ParentOf(folder);
  request.folder = folder;

  platform::InteractionProvider* provider = platform::GetInteractionProvider();
  if (!provider) {
    std::fprintf(stderr, "file dialog \"%s\": nobody to answer, cancelled\n",
                 platform::Cp1252ToUtf8(request.title).c_str());
    return FALSE;
  }
  std::optional<std::string> answer = provider->AnswerFileDialog(request);
  if (!answer) return FALSE;

  std::string native = *answer;
  if (!native.empty() && native.front() != '/' && !folder.empty()) {
    native = platform::JoinPath(platform::Cp1252ToUtf8(folder), native);
  }
  std::string path = platform::Utf8ToCp1252(native);
  if (native.empty() || platform::Cp1252ToUtf8(path) != native) {
    Refuse("not a windows-1252 name", native);
    return Fail(FNERR_INVALIDFILENAME);
  }
  size_t name_at = path.find_last_of('/');
  name_at = name_at == std::string::npos ? 0 : name_at + 1;
  if (name_at == path.size()) {
    Refuse("no file name", native);
    return Fail(FNERR_INVALIDFILENAME);
  }
  size_t dot =
      path.find('.', name_at) == std::string::npos ? std::string::npos : path.find_last_of('.');
  if (save && dot == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += '.';
    dot = path.size() - 1;
    path += ofn->lpstrDefExt;
    native = platform::Cp1252ToUtf8(path);
  }
  if ((ofn->Flags & OFN_FILEMUSTEXIST) && !IsFile(native)) {
    Refuse("file must exist", native);
    return Fail(FNERR_INVALIDFILENAME);
  }
  if ((ofn->Flags & OFN_PATHMUSTEXIST) && !IsFolder(ParentOf(native))) {
    Refuse("folder must exist", native);
    return Fail(FNERR_INVALIDFILENAME);
  }
  const size_t needed = path.size() + 1;
  if (needed > ofn->nMaxFile || needed > 0xFFFF) {
    if (ofn->nMaxFile >= 2) {
      const WORD size = static_cast<WORD>(std::min<size_t>(needed, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &size, sizeof(size));
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), needed);
  ofn->nFileOffset = static_cast<WORD>(name_at);
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string title = path.substr(name_at);
    if (title.size() < ofn->nMaxFileTitle) {
      std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
    } else {
      ofn->lpstrFileTitle[0] = '\0';
    }
  }
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  return Run(ofn, false);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
  return Run(ofn, true);
}
DWORD CommDlgExtendedError() {
  return last_error;
}
