// The service groups of INT 10h at the register level, reached only
// through BiosVideo: each takes the call as loaded and acts on AH.
#pragma once

#include "platform/machine/registers.h"

void BiosCursorService(Registers& r);   // 01h, 02h, 03h (bios_cursor.cpp)
void BiosPageService(Registers& r);     // 05h, 06h, 07h, 08h, 0Eh (bios_page.cpp)
void BiosAdapterService(Registers& r);  // 0Fh, 12h, 15h, 1Ah, 30h (bios_adapter.cpp)
