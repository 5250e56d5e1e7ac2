// Resource ids of the address-book component.
#pragma once

#define IDS_PROJNAME 100

// Contact, distribution list and group images of the contact list, side by side.
#define IDB_CONTACT_IMAGES 130

// The viewer: its dialog, its controls and the Advanced menu's commands.
#define IDD_AB_VIEWER 137
// The viewer's plain variant (no progress bar, no owner-data list), which nothing shows.
#define IDD_AB_VIEWER_PLAIN 136
#define IDC_AB_PROGRESS 201
#define IDC_AB_FOLDERS 1001
#define IDC_AB_CONTENTS 1002
#define IDC_AB_TO_FIELD 1003
#define IDC_AB_TO_BUTTON 1004
#define IDC_AB_SEARCH 1005
#define IDC_AB_ADVANCED 1006
#define IDC_AB_CC_FIELD 1007
#define IDC_AB_CC_BUTTON 1008
#define IDC_AB_BCC_FIELD 1009
#define IDC_AB_BCC_BUTTON 1010
#define IDC_AB_BOTTOM_RULE 3058
#define IDC_AB_ORIGIN_LABEL 3059
#define IDC_AB_SEARCH_LABEL 3060
#define IDC_AB_RECIPIENT_TITLE 3061
#define IDC_AB_TITLE_RULE 3062
#define ID_AB_PROPERTIES 32771
#define ID_AB_FILTER_VIEW 32772
