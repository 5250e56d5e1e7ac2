// The binding against a stand-in library installed as "KrCountryCodes.so" in a sandbox install
// folder: while KrCountryInit fails, nothing converts and every conversion tries it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "countrycodes/KrCountryCodesWrapper.h"
#include "platform/module/library.h"
#include "platform/testing/sandbox.h"

namespace {

using SetInitResultFn = void (*)(int);
using InitCallsFn = int (*)();

template <class Fn>
Fn Hook(const std::string& library, const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(library.c_str()), name)));
}

class CountryBinding : public platform::testing::SandboxTest {};

TEST_F(CountryBinding, AFailingInitConvertsNothingAndIsTriedAgainByEachConversion) {
  const std::string root = sandbox_.Path("install");
  std::filesystem::create_directories(root);
  std::filesystem::copy_file(KR_COUNTRYCODES_STANDIN, root + "/KrCountryCodes.so");

  KrCountryCodesWrapper wrapper;
  wrapper.SetPath(root);
  // The library is loaded by the first call; its hooks are reached through the loaded module.
  EXPECT_EQ(wrapper.InitLibrary(), 0);
  const std::string library = root + "/KrCountryCodes.so";
  auto set_result = Hook<SetInitResultFn>(library, "KrStandInSetInitResult");
  auto init_calls = Hook<InitCallsFn>(library, "KrStandInInitCalls");
  ASSERT_TRUE(set_result && init_calls);

  // A fresh binding over the same library, whose init now fails.
  set_result(1);
  KrCountryCodesWrapper failing;
  failing.SetPath(root);
  const int calls_before = init_calls();
  EXPECT_EQ(failing.ConvertToMsisdn("0701234567", "SE", ""), "");
  EXPECT_EQ(failing.ConvertToNumber("701234567", "SE", ""), "");
  EXPECT_EQ(init_calls(), calls_before + 2) << "each conversion asked again";

  set_result(0);
  EXPECT_EQ(failing.ConvertToMsisdn("701234567", "SE", ""), "+46701234567");
  EXPECT_EQ(failing.ConvertToNumber("701234567", "SE", ""), "0701234567");
  EXPECT_EQ(init_calls(), calls_before + 3) << "initialised once it succeeded";
}

}  // namespace
