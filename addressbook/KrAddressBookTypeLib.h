// The description of KrAddressBookLib: IKrAddressBook's members with their dispids, argument
// names, types and directions. It answers IDispatch on the component's object and writes the
// type library's registration.
#pragma once

#include "addressbook/KrAddressBookLib.h"
#include "platform/com/type_desc.h"

extern const platform::com::InterfaceDesc kIKrAddressBookDesc;
extern const platform::com::TypeLibDesc kKrAddressBookLib;
