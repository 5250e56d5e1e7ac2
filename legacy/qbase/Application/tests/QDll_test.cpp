/*
 * Checks the notice path twice: first by calling QDllMain directly with a counting object in this
 * process, then by loading a real test library and reading its state through exported functions.
 * The first test needs its object to be the one recorded, which it asserts before sending notices.
 */
#include "legacy/qbase/Application/QDll.h"

#include <gtest/gtest.h>

#include <string>

#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/base/errors.h"

namespace {

class CountingDll : public QDll {
 public:
  bool ProcessAttach(HINSTANCE instance) override {
    ++calls[0];
    return QDll::ProcessAttach(instance);
  }
  bool ProcessDetach(HINSTANCE) override {
    ++calls[1];
    // False differs from the base answer, so the test can tell that QDllMain passes on the
    // object's result.
    return false;
  }
  bool ThreadAttach(HINSTANCE) override {
    ++calls[2];
    return true;
  }
  bool ThreadDetach(HINSTANCE) override {
    ++calls[3];
    return true;
  }
  int calls[4] = {};
};

TEST(QDllTest, NoticesGoToTheApplicationObject) {
  CountingDll dll;
  ASSERT_EQ(QDll::GetDll(), &dll);
  // A made-up handle that is stored and compared, not used as a module.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5000});
  EXPECT_EQ(QDllMain(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(QGlobalData::GetInstance(), instance);
  EXPECT_EQ(QDllMain(instance, DLL_PROCESS_DETACH, nullptr), FALSE) << "the object's answer";
  EXPECT_EQ(QDllMain(instance, DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(QDllMain(instance, DLL_THREAD_DETACH, nullptr), TRUE);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dll.calls[i], 1) << "reason " << i;
  EXPECT_EQ(QDllMain(instance, 7, nullptr), TRUE) << "unknown reason";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dll.calls[i], 1) << "reason " << i << " after reason 7";
  EXPECT_EQ(dll.GetResourceId(), 0u);
}

TEST(QDllTest, LibraryLoadsByAbsolutePathAndGetsItsNotices) {
  const std::string path = QBASE_TEST_DLL;
  ASSERT_EQ(path.front(), '/');
  // A marker value, so that the check below proves the failed load set the error itself.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryA("qbase_test_dll.so"), nullptr) << "a bare name is never searched";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << platform::LastLoaderMessage();
  auto attach_count = reinterpret_cast<int (*)()>(GetProcAddress(module, "TestDllAttachCount"));
  auto instance = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(module, "TestDllInstance"));
  auto count_detaches =
      reinterpret_cast<void (*)(int*)>(GetProcAddress(module, "TestDllCountDetaches"));
  ASSERT_TRUE(attach_count && instance && count_detaches);
  EXPECT_EQ(attach_count(), 1);
  EXPECT_EQ(instance(), module) << "the library's instance is its module handle";

  int detaches = 0;
  // The library reports its detach through this test's variable, because its own data must not be
  // read once FreeLibrary has unloaded it.
  count_detaches(&detaches);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detaches, 1);
}

}  // namespace
