// Resource ids of the extension installer.
#pragma once

// The application's name; its icon group has the same id, the small icon the next.
#define IDS_APPLICATION_NAME 101
#define IDI_APPLICATION_LARGE 101
#define IDI_APPLICATION_SMALL 102

// Wizard pictures: the page banner and the three example lines.
#define IDB_BANNER 201
#define IDB_EXAMPLE_ONE 202
#define IDB_EXAMPLE_TWO 203
#define IDB_EXAMPLE_THREE 204
