/*
 * Checks COM aggregation with a hand-written outer object: it creates a test object as its inner
 * part, hands out that object's IKrTest, and expects reference counts and identity to be the
 * outer's. Aggregating with another interface than IUnknown, or with the singleton class, must be
 * refused. The live-object count taken at the start shows that the inner object comes and goes.
 */
#include <gtest/gtest.h>

#include "platform/framework/tests/test_objects.h"

namespace {

// An outer object that aggregates a KrTest object and hands out its IKrTest.
class Outer : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // The pointer the inner object returns already counts on this object, so there is no AddRef
    // here.
    if (riid == IID_IKrTest) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes, because the outer object lives on the test's stack.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST(Aggregation, InnerInterfacesDelegateToTheOuterObject) {
  Outer outer;
  const LONG live = LiveTestObjects();
  ASSERT_EQ(CKrTestObject::_CreatorClass::CreateInstance(&outer, IID_IUnknown,
                                                         reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_EQ(LiveTestObjects(), live + 1);
  void* not_unknown = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(CKrTestObject::_CreatorClass::CreateInstance(&outer, IID_IKrTest, &not_unknown),
            CLASS_E_NOAGGREGATION)
      << "an aggregating caller may ask for IUnknown only";

  IKrTest* test = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IKrTest, reinterpret_cast<void**>(&test)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the inner interface counts on the outer object";
  IUnknown* identity = nullptr;
  // Raises outer.refs from 2 to 3; identity->Release() brings it back to 2.
  ASSERT_EQ(test->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)) << "identity is the outer object's";
  identity->Release();
  LONG sum = 0;
  EXPECT_EQ(test->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  test->Release();
  EXPECT_EQ(outer.refs, 1u);

  // The singleton class refuses aggregation.
  IUnknown* refused = reinterpret_cast<IUnknown*>(0xdeadbeef);
  EXPECT_EQ(CKrTestSingleton::_CreatorClass::CreateInstance(&outer, IID_IUnknown,
                                                            reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  // This reference belongs to the inner object itself and is not part of outer.refs; releasing it
  // destroys the object.
  outer.inner->Release();
  EXPECT_EQ(LiveTestObjects(), live);
}

}  // namespace
