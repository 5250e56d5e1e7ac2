/*
 * Describes IKrTest and its event interface as data, so that calls by dispatch ID can be checked,
 * converted and passed on without hand-written dispatch code. Each row ties a name and ID to its
 * parameters and, for IKrTest, to a thunk that calls the real method. The library description
 * joins both interfaces, and RegisterKrTestInterfaces must hand it to the run time before anything
 * there can look them up.
 */
#include "platform/com/tests/test_interface.h"

using platform::com::InterfaceDesc;
using platform::com::InterfaceKind;
using platform::com::kParamIn;
using platform::com::kParamOut;
using platform::com::kParamRetval;
using platform::com::MemberKind;

// The IDs must match the numbers that IKrTestProxy passes to Call, and the parameters must keep
// the order of the C++ signatures. A parameter marked as retval is left out by callers of Invoke
// and comes back in the result: Add takes a and b and returns sum. Name has two rows under ID 20;
// the call's flags decide between get and put.
const InterfaceDesc kIKrTestDesc = {
    "IKrTest",
    IID_IKrTest,
    InterfaceKind::Dual,
    {
        {"Add", 1, MemberKind::Method,
         {{"a", VT_I4, kParamIn}, {"b", VT_I4, kParamIn}, {"sum", VT_BYREF | VT_I4, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::Add), "method Add"},
        {"Echo", 2, MemberKind::Method,
         {{"text", VT_BSTR, kParamIn}, {"out", VT_BYREF | VT_BSTR, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::Echo), "method Echo"},
        {"Swap", 3, MemberKind::Method, {{"text", VT_BYREF | VT_BSTR, kParamIn | kParamOut}},
         KR_THUNK(&IKrTest::Swap), "method Swap"},
        {"Counter", 4, MemberKind::Method, {{"n", VT_BYREF | VT_I4, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::Counter), "method Counter"},
        {"Fire", 5, MemberKind::Method, {{"text", VT_BSTR, kParamIn}}, KR_THUNK(&IKrTest::Fire), "method Fire"},
        {"GetPid", 6, MemberKind::Method, {{"pid", VT_BYREF | VT_I4, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::GetPid), "method GetPid"},
        {"Child", 7, MemberKind::Method, {{"child", VT_BYREF | VT_DISPATCH, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::Child), "method Child"},
        {"LiveObjects", 8, MemberKind::Method, {{"n", VT_BYREF | VT_I4, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::LiveObjects), "method LiveObjects"},
        {"CallBack", 9, MemberKind::Method,
         {{"sink", VT_DISPATCH, kParamIn},
          {"text", VT_BSTR, kParamIn},
          {"answer", VT_BYREF | VT_BSTR, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::CallBack), "method CallBack"},
        {"Flag", 10, MemberKind::Method,
         {{"on", VT_BOOL, kParamIn}, {"out", VT_BYREF | VT_I4, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::Flag), "method Flag"},
        {"Fail", 11, MemberKind::Method, {{"hr", VT_I4, kParamIn}}, KR_THUNK(&IKrTest::Fail), "method Fail"},
        {"Name", 20, MemberKind::PropertyGet, {{"name", VT_BYREF | VT_BSTR, kParamOut | kParamRetval}},
         KR_THUNK(&IKrTest::get_Name), "property Name"},
        {"Name", 20, MemberKind::PropertyPut, {{"name", VT_BSTR, kParamIn}}, KR_THUNK(&IKrTest::put_Name),
         "property Name"},
    },
    "IKrTest Interface"};

// The thunk is null because events are dispatch-only: a sink receives them through Invoke, and
// there is no C++ method to point to.
const InterfaceDesc kIKrTestEventsDesc = {"_IKrTestEvents",
                                          DIID__IKrTestEvents,
                                          InterfaceKind::DispatchOnly,
                                          {{"OnEvent", 1, MemberKind::Method, {{"text", VT_BSTR, kParamIn}}, nullptr}},
                                          "_IKrTestEvents Interface"};

// Version 1, 0 becomes the "1.0" key when the library is registered. Interfaces are held by
// address, so the two descriptions must outlive this one.
const platform::com::TypeLibDesc kKrTestLib = {
    "KrTestLib", LIBID_KrTestLib, 1, 0, 0, "KrTest 1.0 Type Library", {&kIKrTestDesc, &kIKrTestEventsDesc}, {}};

void RegisterKrTestInterfaces() {
  platform::com::RegisterDescriptions(kKrTestLib);
  // Keyed by interface ID, so that a caller asking for IKrTest on a remote object gets an
  // IKrTestProxy around its IDispatch.
  platform::com::RegisterProxyFactory(IID_IKrTest, &platform::com::MakeDispatchProxy<IKrTestProxy, IKrTest>);
}
