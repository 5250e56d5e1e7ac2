#include "common/shared/branding/CBranding.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/shared/Utils/ProductKey.h"
#include "platform/base/file_stamp.h"
#include "platform/base/native_path.h"
#include "platform/base/profile.h"

namespace {

constexpr size_t kTextBufferSize = 1024;  // a text is at most 1023 characters

std::mutex g_loaderLock;
// Made on first use: a library's start-up may install the loader before this file's own
// statics would have been constructed.
CBranding::PictureLoader& Loader() {
  static CBranding::PictureLoader loader;
  return loader;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

// Replaces the lower-case form when the text has it, else the upper-case form.
void ReplaceEitherCase(std::string& text, const std::string& lower, const std::string& upper,
                       const std::string& with) {
  if (text.find(lower) != std::string::npos) {
    ReplaceAll(text, lower, with);
  } else {
    ReplaceAll(text, upper, with);
  }
}

std::string CollapseDoubleSlashes(std::string path) {
  ReplaceAll(path, "//", "/");
  return path;
}

// Picture file names are plain names inside the picture folders.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != "..";
}

HANDLE Load(const CBranding::PictureRequest& request) {
  CBranding::PictureLoader loader;
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    loader = Loader();
  }
  return loader ? loader(request) : nullptr;
}

// Profile key names match without regard to (ASCII) case.
std::string FoldCase(const std::string& key) {
  std::string folded = key;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

}  // namespace

// The [Labels] section as last read, with what identified the file then.
struct CBranding::LanguageCache {
  std::mutex lock;
  bool loaded = false;
  bool present = false;
  platform::FileStamp stamp;                            // of the file read, when present
  std::unordered_map<std::string, std::string> labels;  // folded key -> first value

  // Reads the file again unless it is the one read last. Called with the lock held.
  void Refresh(const std::string& file) {
    struct stat st {};
    const bool exists = ::stat(platform::ToNativePath(file.c_str()).c_str(), &st) == 0;
    if (loaded && exists == present && (!exists || stamp.Matches(st))) return;
    labels.clear();
    loaded = true;
    present = false;
    if (!exists) return;
    auto entries = platform::ReadProfileSection(file.c_str(), "Labels");
    if (!entries) return;  // gone meanwhile: missing, as the stat will show next time
    present = true;
    stamp = platform::FileStamp::Of(st);
    for (auto& [key, value] : *entries) labels.emplace(FoldCase(key), std::move(value));
  }
};

void CBranding::SetPictureLoader(PictureLoader loader) {
  std::lock_guard<std::mutex> guard(g_loaderLock);
  Loader() = std::move(loader);
}

CBranding::CBranding() = default;
CBranding::~CBranding() = default;

int CBranding::Initialize(const std::string& fileName, const std::string& appName,
                          const std::string& version) {
  const std::string previousFile = m_languageFile;
  m_installFolder = ProductKey::GetInstallRoot();
  // Without an installation folder there is no language file and no picture folder: lookups give
  // the defaults and pictures come from the resources.
  if (m_installFolder.empty()) {
    m_languageFile.clear();
    m_iconsFolder.clear();
    m_bitmapsFolder.clear();
  } else {
    m_languageFile = m_installFolder + "/" + fileName;
    m_iconsFolder = CollapseDoubleSlashes(m_installFolder + "/Icons/");
    m_bitmapsFolder = CollapseDoubleSlashes(m_installFolder + "/Bitmaps/");
  }
  m_appName = ProductKey::GetProductName(appName);
  m_version = version;
  // The labels read from the same file stay: every lookup checks the file's stamp and reads it
  // again when it changed, so a program's parts that each initialise the table share one reading.
  if (m_labels == nullptr || m_languageFile != previousFile)
    m_labels = std::make_shared<LanguageCache>();
  return 0;
}

std::string CBranding::Lookup(const std::string& key, const std::string& defaultText) const {
  std::string text = defaultText.substr(0, kTextBufferSize - 1);
  if (m_languageFile.empty() || m_labels == nullptr) return text;
  std::optional<std::string> found;
  {
    std::lock_guard<std::mutex> guard(m_labels->lock);
    m_labels->Refresh(m_languageFile);
    const auto it = m_labels->labels.find(FoldCase(key));
    if (it != m_labels->labels.end()) found = it->second;
  }
  // As the profile reader answers: the value, or the default without its trailing blanks, cut
  // to the buffer and at a zero.
  if (!found) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  } else {
    text = found->substr(0, kTextBufferSize - 1);
  }
  return std::string(text.c_str());
}

std::string CBranding::GetText(const std::string& key, const std::string& defaultText) const {
  try {
    std::string text = Lookup(key, defaultText);
    ReplacePlaceholders(text);
    return text;
  } catch (...) {
    std::string text = defaultText.substr(0, kTextBufferSize - 1);
    ReplacePlaceholders(text);
    return text;
  }
}

std::string CBranding::GetTextWithValue(const std::string& key, const std::string& defaultText,
                                        int value) const {
  std::string text = GetText(key, defaultText);
  const std::string number = std::to_string(value);
  for (const char* name : {"<count>", "<COUNT>", "<value>", "<VALUE>"}) {
    ReplaceAll(text, name, number);
  }
  return text;
}

void CBranding::ReplacePlaceholders(std::string& text) const {
  ReplaceEitherCase(text, "<appname>", "<APPNAME>", m_appName);
  ReplaceEitherCase(text, "<version>", "<VERSION>", m_version);
  ReplaceAll(text, "<newline>", "\n");
  ReplaceAll(text, "<NEWLINE>", "\n");
}

HANDLE CBranding::LoadPicture(const std::string& fileName, WORD resourceId, UINT type, int cx,
                              int cy) const {
  try {
    PictureRequest request;
    request.type = type;
    request.cx = cx;
    request.cy = cy;
    request.flags = type == kImageBitmap ? kLoadMap3DColors : kLoadDefaultColor;
    const std::string& folder = type != kImageBitmap ? m_iconsFolder : m_bitmapsFolder;
    if (!folder.empty() && IsPlainFileName(fileName)) {
      PictureRequest fromFile = request;
      fromFile.fromFile = true;
      fromFile.path = folder + fileName;
      fromFile.flags |= kLoadFromFile;
      if (HANDLE picture = Load(fromFile)) return picture;
    }
    request.resourceId = resourceId;
    return Load(request);
  } catch (...) {
    return nullptr;
  }
}

CBranding& GetBranding() {
  static CBranding branding;
  return branding;
}
