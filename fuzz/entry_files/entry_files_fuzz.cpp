// Feeds arbitrary bytes as "Signature.xml", "Template.xml" or "EmailNotifications.xml" (the
// first byte picks which) to the stores that read them, then adds one entry and saves, as the
// manager dialogs do. The rewrite must keep every entry the load read, with its id and its texts,
// and read back again.
//
// The document limit is lowered to 64 KiB so that inputs can reach it; "options" lets inputs grow
// that far, and corpus/many-entries.xml lies near it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/krserver/ui/CEmailNotifStore.h"
#include "common/shared/templates/CTemplateStore.h"
#include "fuzz/common/fuzz_root.h"
#include "platform/xml/document.h"

namespace {

namespace fs = std::filesystem;

std::string g_folder;

// One store behind the fields of its entries, so each kind is checked the same way.
struct Store {
  virtual ~Store() = default;
  virtual int Load(const std::string& path) = 0;
  virtual bool Save(const std::string& path) = 0;
  virtual void AddOne() = 0;
  virtual std::vector<CodedEntry> Entries() const = 0;
};

struct Templates : Store {
  explicit Templates(int kind) : kind(kind) {}
  int Load(const std::string& path) override { return store.Load(kind, path); }
  bool Save(const std::string& path) override { return store.Save(kind, path); }
  void AddOne() override { store.AddEntry({store.GetNextId(), "added", "line one\r\nline two"}); }
  std::vector<CodedEntry> Entries() const override {
    std::vector<CodedEntry> out;
    for (int i = 0; i < store.GetCount(); ++i) {
      CTemplateEntry e;
      if (!store.GetEntry(i, e)) __builtin_trap();
      out.push_back({e.id, {e.name, e.text}});
    }
    return out;
  }
  int kind;
  CTemplateStore store;
};

struct Notifications : Store {
  int Load(const std::string& path) override { return store.Load(path); }
  bool Save(const std::string& path) override { return store.Save(path); }
  void AddOne() override { store.AddEntry({store.GetNextId(), "Ann", "00AB", "ann@example.com"}); }
  std::vector<CodedEntry> Entries() const override {
    std::vector<CodedEntry> out;
    for (int i = 0; i < store.GetCount(); ++i) {
      CEmailNotifEntry e;
      if (!store.GetEntry(i, e)) __builtin_trap();
      out.push_back({e.id, {e.name, e.eid, e.email}});
    }
    return out;
  }
  CEmailNotifStore store;
};

std::unique_ptr<Store> MakeStore(int kind) {
  if (kind == 2) return std::make_unique<Notifications>();
  return std::make_unique<Templates>(kind == 0 ? CTemplateStore::kSignatures
                                               : CTemplateStore::kTemplates);
}

// Texts the file's coding cannot carry as they are: control characters become blanks, and the
// coding's own markers and escapes are taken away when read. Those are compared by id alone.
bool Plain(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == '\\' || c == '[' || c == ']') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::xml::SetDefaultLimits({64u << 10, 64});
  g_folder = kr_fuzz::ScratchRoot() + "/entries";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  fs::create_directories(g_folder);
  const std::string path = g_folder + (kind == 0   ? "/Signature.xml"
                                       : kind == 1 ? "/Template.xml"
                                                   : "/EmailNotifications.xml");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  auto store = MakeStore(kind);
  store->Load(path);
  const std::vector<CodedEntry> read = store->Entries();
  store->AddOne();
  if (!store->Save(path)) return 0;

  auto again = MakeStore(kind);
  again->Load(path);
  const std::vector<CodedEntry> written = again->Entries();
  if (written.size() != read.size() + 1) __builtin_trap();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (written[i].id != read[i].id || written[i].fields.size() != read[i].fields.size())
      __builtin_trap();
    for (std::size_t f = 0; f < read[i].fields.size(); ++f)
      if (Plain(read[i].fields[f]) && written[i].fields[f] != read[i].fields[f]) __builtin_trap();
  }
  return 0;
}
