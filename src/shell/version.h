// The program's name and version as the header shows them.
#pragma once

extern const char *szSoftVersion;
extern const char *szSoftBuild;
extern const char *szSoftName;
