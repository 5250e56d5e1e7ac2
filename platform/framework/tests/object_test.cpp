/*
 * Covers the base services of the framework's objects: run-time class information, exception
 * ownership and the string collections. The tests are independent of each other and work on local
 * objects, apart from the run-time classes that the macros register by name.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/controls/interaction.h"
#include "platform/framework/afx_collections.h"
#include "platform/framework/afx_exception.h"
#include "platform/framework/tests/ui_resource_ids.h"

namespace {

class CShape : public CObject {
  DECLARE_DYNAMIC(CShape)
};
// Declared DYNCREATE while its base is only DYNAMIC, so a CCircle can be made from its run-time
// class and a CShape cannot.
class CCircle : public CShape {
  DECLARE_DYNCREATE(CCircle)
 public:
  int radius = 7;
};
IMPLEMENT_DYNAMIC(CShape, CObject)
IMPLEMENT_DYNCREATE(CCircle, CShape)

TEST(CObjectTest, RuntimeClassesCreateAndCheckKinds) {
  CRuntimeClass* cls = CRuntimeClass::FromName("CCircle");
  ASSERT_EQ(cls, RUNTIME_CLASS(CCircle));
  // CreateObject hands over a heap object, which the unique_ptr owns; the downcast below is only
  // another pointer to it.
  std::unique_ptr<CObject> made(cls->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(made->IsKindOf(RUNTIME_CLASS(CStringArray)));
  CCircle* circle = DYNAMIC_DOWNCAST(CCircle, made.get());
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->radius, 7);
  EXPECT_EQ(RUNTIME_CLASS(CShape)->CreateObject(), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

TEST(CExceptionTest, CatcherDeletesHeapExceptionsOnly) {
  try {
    AfxThrowUserException();
  } catch (CException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CUserException)));
    e->Delete();  // freed here; ASan would report a leak otherwise
  }
  // FALSE marks an exception that must not delete itself.
  CMemoryException on_stack(FALSE);
  on_stack.Delete();  // not from the heap: left alone
  EXPECT_EQ(on_stack.ErrorMessage(), "Out of memory.");
}

TEST(CExceptionTest, ReportErrorFallsBackToTheGivenString) {
  platform::ScriptedInteractions boxes;
  CUserException quiet(FALSE);
  // The exception brings no text of its own, so the box shows the string of the given id.
  quiet.ReportError(0x10, IDS_PROGRAM_ONLY);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "only here");
}

TEST(CollectionsTest, ArraysListsAndMaps) {
  CStringArray a;
  a.Add("b");
  a.InsertAt(0, "a");
  // Setting index 3 of a two-element array fills the gap: a, b becomes a, b, "", d.
  a.SetAtGrow(3, "d");
  EXPECT_EQ(a.GetSize(), 4);
  EXPECT_EQ(a[2], "");
  // Removes two elements from index 1 and leaves a, d. The same call again would reach past the
  // end, so it throws.
  a.RemoveAt(1, 2);
  EXPECT_EQ(a.GetUpperBound(), 1);
  EXPECT_THROW(a.RemoveAt(1, 2), std::out_of_range);

  CStringList list;
  POSITION b = list.AddTail("b");
  list.AddHead("a");
  // Position b stays valid although "a" was added in front of it; the list goes from a, b to a, b,
  // c and then to b, c.
  list.InsertAfter(b, "c");
  list.RemoveAt(list.Find("a"));
  std::string walked;
  for (POSITION p = list.GetHeadPosition(); p != nullptr;) walked += list.GetNext(p).str();
  EXPECT_EQ(walked, "bc");
  EXPECT_EQ(list.FindIndex(1), list.Find("c"));

  CMapStringToString map;
  map.SetAt("k2", "v2");
  map["k1"] = "v1";
  CString value;
  EXPECT_TRUE(map.Lookup("k1", value));
  EXPECT_EQ(value, "v1");
  // Keys are compared with case, so "K1" does not find "k1".
  EXPECT_FALSE(map.Lookup("K1", value));
  std::string all;
  CString key;
  for (POSITION p = map.GetStartPosition(); p != nullptr;) {
    // Moves p on and sets it to null after the last pair, which ends the loop. The pairs arrive in
    // key order, although k2 was stored first.
    map.GetNextAssoc(p, key, value);
    all += key.str() + "=" + value.str() + ";";
  }
  EXPECT_EQ(all, "k1=v1;k2=v2;");
  EXPECT_TRUE(map.RemoveKey("k1"));
  EXPECT_EQ(map.GetCount(), 1);
}

}  // namespace
