/*
 * Describes the IKrAddressBook interface and its type library as constant tables. An interface
 * entry ties a name and dispid to argument types, directions and a call thunk, and the library
 * entry points at the interface table and names the class. The tables hold no logic, but they must
 * agree with the interface declaration in order, types and dispids.
 */
#include "addressbook/KrAddressBookTypeLib.h"

#include "platform/com/dispatch_binding.h"

using platform::com::InterfaceDesc;
using platform::com::InterfaceKind;
using platform::com::kParamIn;
using platform::com::kParamOut;
using platform::com::MemberKind;

namespace {
// In and out together: the method reads the caller's string and may put another in its place.
constexpr unsigned kInOut = kParamIn | kParamOut;
constexpr VARTYPE kBstrRef = VT_BYREF | VT_BSTR;
}  // namespace

// A changed signature in IKrAddressBook needs the same change here, because the argument lists are
// written out by hand beside the thunks.
const InterfaceDesc kIKrAddressBookDesc = {
    "IKrAddressBook",
    IID_IKrAddressBook,
    InterfaceKind::Dual,
    {
        {"Initialize",
         DISPID_KRAB_INITIALIZE,
         MemberKind::Method,
         {{"lAddressBookType", VT_I4, kParamIn}},
         KR_THUNK(&IKrAddressBook::Initialize),
         "method Initialize"},
        {"Uninitialize",
         DISPID_KRAB_UNINITIALIZE,
         MemberKind::Method,
         {},
         KR_THUNK(&IKrAddressBook::Uninitialize),
         "method Uninitialize"},
        {"ShowAddressBook",
         DISPID_KRAB_SHOWADDRESSBOOK,
         MemberKind::Method,
         {{"lFlags", VT_I4, kParamIn},
          {"pbstrTo", kBstrRef, kInOut},
          {"pbstrCc", kBstrRef, kInOut},
          {"pbstrBCc", kBstrRef, kInOut}},
         KR_THUNK(&IKrAddressBook::ShowAddressBook),
         "method ShowAddressBook"},
        {"UpdateCache",
         DISPID_KRAB_UPDATECACHE,
         MemberKind::Method,
         {},
         KR_THUNK(&IKrAddressBook::UpdateCache),
         "method UpdateCache"},
        {"ResolveName",
         DISPID_KRAB_RESOLVENAME,
         MemberKind::Method,
         {{"pbstrNames", kBstrRef, kInOut}, {"pbstrHits", kBstrRef, kInOut}},
         KR_THUNK(&IKrAddressBook::ResolveName),
         "method ResolveName"},
    },
    "IKrAddressBook Interface"};

// The interface table is held by address, so it needs static lifetime, as it has here.
const platform::com::TypeLibDesc kKrAddressBookLib = {
    "KrAddressBookLib",
    LIBID_KrAddressBookLib,
    1,
    0,
    0,
    "KrAddressBook 1.0 Type Library",
    {&kIKrAddressBookDesc},
    {{"KrAddressBook", CLSID_KrAddressBook, "KrAddressBook Class"}}};
