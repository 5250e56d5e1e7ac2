#include "formserver/views/mms/MmsSlide.h"

#include <strings.h>

#include <algorithm>
#include <climits>

#include "common/shared/trace/WriteTrace.h"
#include "platform/base/access_rights.h"
#include "platform/base/file_io.h"
#include "platform/base/file_ops.h"
#include "platform/base/handles.h"
#include "platform/base/special_folders.h"
#include "platform/framework/atl_base64.h"

namespace {

template <typename T>
std::unique_ptr<T> CloneItem(const std::unique_ptr<T>& item) {
  return item ? std::make_unique<T>(*item) : nullptr;
}

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

std::string Trim(const std::string& text, std::size_t from) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace, from);
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// A file in the private temporary folder named by the platform, deleted on every path.
class ScratchFile {
 public:
  bool Create(const std::vector<std::uint8_t>& bytes) {
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder || !GetTempFileNameA(folder, "MMS", 0, name))
      return false;
    path_ = name;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
  }
  ~ScratchFile() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

MmsSlide::MmsSlide(const MmsSlide& other)
    : m_image(CloneItem(other.m_image)),
      m_audio(CloneItem(other.m_audio)),
      m_video(CloneItem(other.m_video)),
      m_text(other.m_text),
      m_quality(other.m_quality),
      m_maxWidth(other.m_maxWidth),
      m_maxHeight(other.m_maxHeight),
      m_duration(other.m_duration) {}

MmsSlide& MmsSlide::operator=(const MmsSlide& other) {
  if (this != &other) {
    MmsSlide copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MmsSlide::~MmsSlide() = default;

void MmsSlide::SetText(const std::string& text, const std::string& contentId) {
  m_text.SetText(text, contentId);
}

std::string MmsSlide::GetAudioContentId() const {
  return m_audio ? m_audio->GetContentId() : std::string();
}

bool MmsSlide::IsEmpty() const {
  return m_text.GetText().empty() && !m_image && !m_audio && !m_video;
}

bool MmsSlide::SetImageFromFile(const std::string& path, const std::string& name) {
  m_image.reset();
  m_video.reset();
  auto item = std::make_unique<MmsImageItem>(m_quality, m_maxWidth, m_maxHeight);
  if (!item->LoadFromFile(path, name)) return false;
  m_image = std::move(item);
  return true;
}

bool MmsSlide::SetAudioFromFile(const std::string& path, const std::string& name,
                                const std::string& extension) {
  m_audio.reset();
  m_video.reset();
  auto item = std::make_unique<MmsAudioItem>();
  if (!item->LoadFromFile(path, name, extension)) return false;
  m_audio = std::move(item);
  return true;
}

bool MmsSlide::SetVideoFromFile(const std::string& path, const std::string& name,
                                const std::string& extension) {
  m_video.reset();
  m_audio.reset();
  m_image.reset();
  auto item = std::make_unique<MmsVideoItem>();
  if (!item->LoadFromFile(path, name, extension)) return false;
  m_video = std::move(item);
  return true;
}

bool MmsSlide::SetMediaFromPart(const std::string& part, const std::string& element,
                                const std::string& contentId, long long* pixelBudget) {
  std::size_t from = 0;
  const std::size_t header = part.find("Content-Transfer-Encoding");
  if (header != std::string::npos) {
    const std::size_t end = part.find('\n', header);
    if (end == std::string::npos) return false;
    from = end + 1;
  }
  const std::string body = Trim(part, from);
  if (body.empty() || body.size() > static_cast<std::size_t>(INT_MAX)) return false;
  int length = static_cast<int>(body.size());
  std::vector<std::uint8_t> bytes(body.size());
  if (!Base64Decode(body.data(), length, bytes.data(), &length)) return false;
  bytes.resize(static_cast<std::size_t>(length));

  if (strcasecmp(element.c_str(), "text") == 0) {
    std::string text(bytes.begin(), bytes.end());
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    SetText(text, contentId);
    return true;
  }
  if (strcasecmp(element.c_str(), "img") == 0) {
    m_image.reset();
    m_video.reset();
    auto picture = platform::Picture::LoadMemory(bytes.data(), bytes.size());
    if (!picture) return false;
    const long long pixels = static_cast<long long>(picture->width()) * picture->height();
    if (pixelBudget) {
      if (pixels > *pixelBudget) {
        KrTraceRecord record = KR_TRACE_RECORD(6, "MmsSlide::SetMediaFromPart");
        WriteTrace(&record, "The pictures of the request are too large; %s is left out",
                   contentId.c_str());
        return false;
      }
      *pixelBudget -= pixels;
    }
    auto item = std::make_unique<MmsImageItem>(m_quality, m_maxWidth, m_maxHeight);
    // A picture that cannot be encoded again is as good as one that cannot be decoded.
    if (!item->SetPicture(std::move(*picture), contentId)) return false;
    m_image = std::move(item);
    return true;
  }
  const bool audio = strcasecmp(element.c_str(), "audio") == 0;
  const bool video = strcasecmp(element.c_str(), "video") == 0;
  if (!audio && !video) return true;
  const std::size_t dot = contentId.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string name = contentId.substr(0, dot), extension = contentId.substr(dot + 1);
  ScratchFile file;
  if (!file.Create(bytes)) return false;
  m_audio.reset();
  m_video.reset();
  if (audio) {
    auto item = std::make_unique<MmsAudioItem>();
    if (!item->LoadFromFile(file.path(), name, extension)) return false;
    m_audio = std::move(item);
  } else {
    m_image.reset();
    auto item = std::make_unique<MmsVideoItem>();
    if (!item->LoadFromFile(file.path(), name, extension)) return false;
    m_video = std::move(item);
  }
  return true;
}

void MmsSlide::SetImageOptions(int quality, int maxWidth, int maxHeight, bool remeasure) {
  m_quality = std::clamp(quality, 0, 100);
  m_maxWidth = std::max(0, maxWidth);
  m_maxHeight = std::max(0, maxHeight);
  if (m_image) {
    m_image->SetQuality(m_quality);
    m_image->SetMaxSize(m_maxWidth, m_maxHeight);
  }
  if (remeasure) UpdateSize();
}

double MmsSlide::GetSize() const {
  double size = m_text.GetSize();
  if (m_image) size += m_image->GetSize();
  if (m_audio) size += m_audio->GetSize();
  if (m_video) size += m_video->GetSize();
  return size;
}

double MmsSlide::UpdateSize() {
  double size = 0;
  for (MmsMediaItem* item :
       {static_cast<MmsMediaItem*>(m_image.get()), static_cast<MmsMediaItem*>(m_audio.get()),
        static_cast<MmsMediaItem*>(m_video.get())})
    if (item) {
      item->Update();
      size += item->GetSize();
    }
  if (!m_text.GetText().empty()) {
    m_text.Update();
    size += m_text.GetSize();
  }
  return size;
}

bool MmsSlide::PlayVideo() const {
  if (!m_video) return false;
  m_video->Play();
  return true;
}
