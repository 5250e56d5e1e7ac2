/*
 * Maps names to waitable objects for the whole process. Both lookups reduce the name to its
 * canonical form and work under one lock, so two threads creating the same name end up with one
 * object.
 */
#include "platform/sync/named_objects.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/sync/sync_errors.h"

namespace platform {
namespace {

struct NameTable {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Waitable>> objects;
};

NameTable& Names() {
  static auto* table = new NameTable;  // handles may be closed during exit
  return *table;
}

std::string Canonical(const std::string& name) {
  // At most one prefix goes, matched with case: "Global\Local\x" becomes "Local\x".
  for (const char* prefix : {"Global\\", "Local\\"})
    if (name.starts_with(prefix)) return name.substr(std::char_traits<char>::length(prefix));
  return name;
}

}  // namespace

void ComplainUnsupported(const char* function, const char* what) {
  std::fprintf(stderr, "platform/sync: %s: unsupported: %s\n", function, what);
}

std::shared_ptr<Waitable> FindNamedObject(const std::string& name) {
  auto& t = Names();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(Canonical(name));
  return it == t.objects.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Waitable> FindOrAddNamedObject(
    const std::string& name, const std::function<std::shared_ptr<Waitable>()>& make,
    bool& existed) {
  auto& t = Names();
  std::lock_guard guard(t.lock);
  // Drop names of objects that died, so the table does not grow with every unique name.
  std::erase_if(t.objects, [](const auto& entry) { return entry.second.expired(); });
  // A new name gets an empty slot here, whose lock() answers null like that of a dead object.
  auto& slot = t.objects[Canonical(name)];
  if (auto existing = slot.lock()) {
    existed = true;
    return existing;
  }
  existed = false;
  // Runs with the table lock held, so make() must not look up names itself: the mutex is not
  // recursive.
  auto object = make();
  slot = object;
  return object;
}

}  // namespace platform
