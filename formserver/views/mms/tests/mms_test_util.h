// Shared test material: the installed template, small media files and the usual presentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/mms/MmsSlideList.h"
#include "platform/gdi/picture.h"
#include "platform/testing/sandbox.h"

namespace mms_test {

inline std::string TemplatePath() {
  return platform::testing::SourceDir() + "/data/mm7_template.mm7";
}

// Pseudo-random opaque pixels (the same for the same size).
inline platform::Picture Noise(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 16);
  }
  return platform::Picture(width, height, std::move(rgba));
}

// Bytes that stand for a sound file (the item carries them unchanged).
inline std::string SoundBytes(std::size_t size) {
  std::string out = "RIFF";
  for (std::size_t i = out.size(); i < size; ++i) out += static_cast<char>((i * 37) & 0xFF);
  out.resize(size);
  return out;
}

// Writes the file into the sandbox and returns its path.
inline std::string Put(const platform::testing::ScopedSandbox& sandbox, const std::string& name,
                       const std::string& bytes) {
  std::string path = sandbox.Path(name);
  platform::testing::WriteFile(path, bytes);
  return path;
}

inline std::string JpegFile(const platform::testing::ScopedSandbox& sandbox,
                            const std::string& name, int width, int height) {
  auto bytes = Noise(width, height).EncodeJpeg(90);
  return Put(sandbox, name, std::string(bytes->begin(), bytes->end()));
}

// Two pages: a sound and a text; a picture. One number of each kind.
inline void TwoPages(const platform::testing::ScopedSandbox& sandbox, MmsSlideList& list) {
  list.SetAdvancedMode(true);
  list.SetSubject("Greetings & \"hello\"");
  list.SetPriority(2);
  list.AddRecipient("+4917012345", MmsSlideList::kTo);
  list.AddRecipient("+4917098765", MmsSlideList::kCc);
  list.AddRecipient("+4915111111", MmsSlideList::kBcc);
  MmsSlide& first = list.GetSlide(list.AddSlide());
  first.SetDuration(5);
  first.SetText(
      "Hello, world! Gr\xFC\xDF"
      "e",
      "text0.txt");
  first.SetAudioFromFile(Put(sandbox, "tune.wav", SoundBytes(60)), "tune", "wav");
  MmsSlide& second = list.GetSlide(list.AddSlide());
  second.SetDuration(10);
  second.SetImageFromFile(JpegFile(sandbox, "beach.gif", 4, 3), "beach");
}

}  // namespace mms_test
