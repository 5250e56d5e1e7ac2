// Resource ids of the address-book component.
#pragma once

#define IDS_PROJNAME 100

// Contact, distribution list and group images of the contact list, side by side.
#define IDB_CONTACT_IMAGES 130
