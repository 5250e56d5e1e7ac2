// A shared library whose application object records the notices it receives.
#include "legacy/qbase/Application/QDll.h"
#include "legacy/qbase/Application/QGlobalData.h"

// C linkage keeps each exported name unmangled, so it can be looked up by its plain name.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Points at memory of the caller, so the count outlives this object.
int* g_detachCounter = nullptr;

class TestDll : public QDll {
 public:
  // Counts before the base class runs, so a start it refuses is counted too.
  bool ProcessAttach(HINSTANCE instance) override {
    ++attaches;
    return QDll::ProcessAttach(instance);
  }
  // With no counter registered, a detach passes uncounted.
  bool ProcessDetach(HINSTANCE instance) override {
    if (g_detachCounter != nullptr) ++*g_detachCounter;
    return true;
  }
  int attaches = 0;
};

TestDll g_application;

}  // namespace

QDLL_DEFINE_ENTRY_POINT()

TEST_EXPORT int TestDllAttachCount() {
  return g_application.attaches;
}
TEST_EXPORT HINSTANCE TestDllInstance() {
  return QGlobalData::GetInstance();
}
TEST_EXPORT void TestDllCountDetaches(int* counter) {
  g_detachCounter = counter;
}
