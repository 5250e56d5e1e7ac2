// Ids of the framework tests' resources (program and library use the same ids on purpose).
#pragma once

#define IDS_WHO 101
#define IDS_GREETING 102
#define IDS_PROGRAM_ONLY 103
