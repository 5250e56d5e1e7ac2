// The start-up calls of a program: OLE on the calling thread, the control container, Rich Edit.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com_runtime.h"
#include "platform/framework/afx_ole_init.h"

namespace {

TEST(AfxOleInit, InitialisesOleOnTheCallingThreadOnce) {
  EXPECT_FALSE(AfxOleIsInitialized());
  EXPECT_TRUE(AfxOleInit());
  EXPECT_TRUE(AfxOleIsInitialized());
  EXPECT_TRUE(AfxOleInit()) << "a second call changes nothing";
  // The apartment is there: a second initialisation of the thread is only counted.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
  std::thread other([] { EXPECT_FALSE(AfxOleIsInitialized()) << "per thread"; });
  other.join();
  AfxOleTerm();
  EXPECT_FALSE(AfxOleIsInitialized());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "OLE ended with the term";
  CoUninitialize();
}

TEST(AfxOleInit, ControlContainerAndRichEditAreRecorded) {
  EXPECT_FALSE(AfxControlContainerEnabled());
  AfxEnableControlContainer();
  EXPECT_TRUE(AfxControlContainerEnabled());
  EXPECT_TRUE(AfxInitRichEdit2());
}

}  // namespace
