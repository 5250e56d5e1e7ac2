/*
 * Keeps the media of one page and enforces what can stand together: a picture and a sound may
 * share the page, a clip excludes both, and text goes with any. Media come from files, or from
 * parts of a stored request through SetMediaFromPart, which decodes the base64, builds an item
 * and, with a cache, shares both results between pages. The cache also carries the budgets for
 * pixels and bytes. The image options kept here go to each new picture; UpdateSize encodes and
 * measures again after they change.
 */
#include "formserver/views/mms/MmsSlide.h"

#include <strings.h>

#include <algorithm>
#include <climits>

#include "common/shared/trace/WriteTrace.h"
#include "platform/framework/atl_base64.h"

namespace {

template <typename T>
std::unique_ptr<T> CloneItem(const std::unique_ptr<T>& item) {
  return item ? std::make_unique<T>(*item) : nullptr;
}

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// The end is searched from the back of the whole text; it cannot fall before `first`, which is
// itself no white space.
std::string Trim(const std::string& text, std::size_t from) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace, from);
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

// Each item is copied as its own object, so changing one page leaves the other alone; a missing
// item stays missing.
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
    // The copy is complete before anything here changes, so an exception while copying leaves this
    // page intact.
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

// Moves the picture out of another page; a trial without one changes nothing. A caller can thus
// load into a separate page and keep the current media when the load fails.
void MmsSlide::TakeImageFrom(MmsSlide& trial) {
  if (!trial.m_image) return;
  m_video.reset();
  m_image = std::move(trial.m_image);
}

void MmsSlide::TakeAudioFrom(MmsSlide& trial) {
  if (!trial.m_audio) return;
  m_video.reset();
  m_audio = std::move(trial.m_audio);
}

void MmsSlide::TakeVideoFrom(MmsSlide& trial) {
  if (!trial.m_video) return;
  m_image.reset();
  m_audio.reset();
  m_video = std::move(trial.m_video);
}

// The old picture and clip go before the load, so a failed load leaves the page without them; a
// sound stays.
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

namespace {

enum MediaKind { kNoMedia, kTextMedia, kImageMedia, kAudioMedia, kVideoMedia };

MediaKind KindOf(const std::string& element) {
  if (strcasecmp(element.c_str(), "text") == 0) return kTextMedia;
  if (strcasecmp(element.c_str(), "img") == 0) return kImageMedia;
  if (strcasecmp(element.c_str(), "audio") == 0) return kAudioMedia;
  if (strcasecmp(element.c_str(), "video") == 0) return kVideoMedia;
  return kNoMedia;
}

// Only A to Z change, whatever the locale, so content ids that differ in the case of these letters
// share one cache key.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The part's base64 body (behind the Content-Transfer-Encoding header line, when there is one)
// decoded.
bool DecodeBody(const std::string& part, std::vector<std::uint8_t>& bytes) {
  std::size_t from = 0;
  const std::size_t header = part.find("Content-Transfer-Encoding");
  if (header != std::string::npos) {
    // The body begins on the line after this header; Trim then removes the blank line between.
    const std::size_t end = part.find('\n', header);
    if (end == std::string::npos) return false;
    from = end + 1;
  }
  const std::string body = Trim(part, from);
  if (body.empty() || body.size() > static_cast<std::size_t>(INT_MAX)) return false;
  int length = static_cast<int>(body.size());
  // Base64 text is longer than what it decodes to, so its own size is room enough; `length` goes
  // in as the text's length and comes back as the true count, 6 for a body of 8 characters without
  // padding.
  bytes.assign(body.size(), 0);
  if (!Base64Decode(body.data(), length, bytes.data(), &length)) return false;
  bytes.resize(static_cast<std::size_t>(length));
  return true;
}

void TraceOverBudget(const char* what, const std::string& contentId) {
  KrTraceRecord record = KR_TRACE_RECORD(6, "MmsSlide::SetMediaFromPart");
  WriteTrace(&record, "The %s of the request are too large; %s is left out", what,
             contentId.c_str());
}

// Makes the item of the kind from the decoded bytes: `cost` is what it takes from the budget
// (pixels or bytes); null when the bytes make no item of that kind, or when `budget` is too
// small (`cost` then still tells what it would take).
std::unique_ptr<MmsMediaItem> BuildItem(MediaKind kind, const std::vector<std::uint8_t>& bytes,
                                        const std::string& contentId, int quality, int maxWidth,
                                        int maxHeight, long long budget, long long& cost) {
  if (kind == kImageMedia) {
    // A decode fitted for the screen tells the size and that the bytes are a picture; the whole
    // picture is decoded only when it is needed (a JPEG of the stored message stays as it is).
    int width = 0, height = 0;
    auto fitted =
        platform::Picture::LoadMemoryFitted(bytes.data(), bytes.size(), MmsImageItem::kPreviewWidth,
                                            MmsImageItem::kPreviewHeight, &width, &height);
    if (!fitted) return nullptr;
    // Widened before multiplying, so large sides cannot overflow int; a picture of 1600 x 1200
    // costs 1,920,000.
    cost = static_cast<long long>(width) * height;
    if (cost > budget) return nullptr;
    auto item = std::make_unique<MmsImageItem>(quality, maxWidth, maxHeight);
    // A picture that cannot be encoded again is as good as one that cannot be decoded.
    if (!item->SetStoredPicture(bytes, std::move(*fitted), width, height, contentId))
      return nullptr;
    return item;
  }
  cost = static_cast<long long>(bytes.size());
  if (cost > budget) return nullptr;
  // The last dot divides the name, so a.b.mid gives a.b and mid. SetMediaFromPart has already made
  // sure that there is a dot.
  const std::size_t dot = contentId.rfind('.');
  const std::string name = contentId.substr(0, dot), extension = contentId.substr(dot + 1);
  std::unique_ptr<MmsDataItem> item;
  if (kind == kAudioMedia)
    item = std::make_unique<MmsAudioItem>();
  else
    item = std::make_unique<MmsVideoItem>();
  if (!item->LoadFromMemory(bytes, name, extension)) return nullptr;
  return item;
}

}  // namespace

bool MmsSlide::SetMediaFromPart(const std::string& part, const std::string& element,
                                const std::string& contentId, MmsPartCache* cache) {
  // The element decides first: a reference under any other name costs nothing.
  const MediaKind kind = KindOf(element);
  if (kind == kNoMedia) return true;
  // A sound or clip is named "<name>.<extension>".
  if ((kind == kAudioMedia || kind == kVideoMedia) && contentId.find('.') == std::string::npos)
    return false;

  std::vector<std::uint8_t> own;
  const std::vector<std::uint8_t>* bytes = &own;
  const std::string key = Lower(contentId);
  if (cache) {
    // A part is decoded once per cache, and a failure is remembered too, so later references to it
    // do not decode again.
    auto [entry, added] = cache->parts.try_emplace(key);
    if (added) {
      ++cache->decodes;
      entry->second.ok = DecodeBody(part, entry->second.bytes);
      if (!entry->second.ok) entry->second.bytes = {};
    }
    if (!entry->second.ok) return false;
    bytes = &entry->second.bytes;
  } else if (!DecodeBody(part, own)) {
    return false;
  }

  if (kind == kTextMedia) {
    std::string text(bytes->begin(), bytes->end());
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    if (cache) {
      if (static_cast<long long>(text.size()) > cache->byteBudget) {
        TraceOverBudget("texts, sounds and clips", contentId);
        return false;
      }
      cache->byteBudget -= static_cast<long long>(text.size());
    }
    SetText(text, contentId);
    return true;
  }

  // The items the new one cannot live with go first, whether or not it can be made.
  m_video.reset();
  // A sound leaves the picture alone and a picture leaves the sound, since both can share a page.
  if (kind == kImageMedia) m_image.reset();
  if (kind == kAudioMedia) m_audio.reset();
  if (kind == kVideoMedia) {
    m_audio.reset();
    m_image.reset();
  }

  long long unlimited = LLONG_MAX;
  // A reference, so that the subtraction below reaches the cache; without a cache it is a limit
  // nothing exceeds.
  long long& budget = !cache                ? unlimited
                      : kind == kImageMedia ? cache->pixelBudget
                                            : cache->byteBudget;
  const char* what = kind == kImageMedia ? "pictures" : "texts, sounds and clips";
  std::unique_ptr<MmsMediaItem> item;
  if (!cache) {
    long long cost = 0;
    item = BuildItem(kind, *bytes, contentId, m_quality, m_maxWidth, m_maxHeight, budget, cost);
    if (!item) return false;
  } else {
    // The options belong to the key because they shape the encoded picture; the same part under
    // another quality or maximum size is built anew.
    const auto id =
        std::make_tuple(static_cast<int>(kind), key, m_quality, m_maxWidth, m_maxHeight);
    auto found = cache->items.find(id);
    if (found == cache->items.end()) {
      MmsPartCache::Built built;
      built.item = BuildItem(kind, *bytes, contentId, m_quality, m_maxWidth, m_maxHeight, budget,
                             built.cost);
      // An item left out for the budget is no failure of the part; every later reference to it
      // is over the budget as well (budgets only shrink) and traced as such.
      built.failed = !built.item && built.cost <= budget;
      found = cache->items.emplace(id, std::move(built)).first;
    }
    const MmsPartCache::Built& built = found->second;
    if (built.failed) return false;
    if (!built.item || built.cost > budget) {
      TraceOverBudget(what, contentId);
      return false;
    }
    // Each reference pays the full cost although the item is built once: with 5,000,000 pixels
    // left, a picture of 1,920,000 fits two pages and is left out of the third.
    budget -= built.cost;
    // The copy also takes over the measured size. That stays right after a renaming below, because
    // names under one key differ only in letter case and so are equally long once cleaned.
    item = built.item->Clone();
    // Another spelling of the same content id names this page's copy.
    if (item->GetContentId() != MmsMediaItem::CleanContentId(contentId))
      item->SetContentId(contentId);
  }
  // The casts hold because BuildItem chose the class by the same kind and Clone keeps it; text and
  // unknown elements have returned above, so the default is a clip.
  switch (kind) {
    case kImageMedia:
      m_image.reset(static_cast<MmsImageItem*>(item.release()));
      break;
    case kAudioMedia:
      m_audio.reset(static_cast<MmsAudioItem*>(item.release()));
      break;
    default:
      m_video.reset(static_cast<MmsVideoItem*>(item.release()));
      break;
  }
  return true;
}

// Without `remeasure` the encoded data and size remain those of the old options until UpdateSize
// runs.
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

// Runs each item's Update, so a stored picture is decoded and encoded anew here; a failed Update
// is not reported, and the item's size still counts. GetSize gives the sum without encoding.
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
  return m_video && m_video->Play();
}
