// The swap of the index's name and a pass's work file's, and back: by an
// exchange of the names where the file system can, else by renames that
// never replace a file (see replace.h).
#pragma once

#include <string>

#include "platform/dos/dos_records.h"

// The work file in the index's place. False when the board had put another
// index in place: the board's index is then back at the name, and the work
// file at its own. `exchanged` tells which way it went.
bool SwapIn(const std::string& work, const RecordFile& result, bool& exchanged);
// The old index (at the work file's name) back at the index's name, and the
// work file at its own.
void SwapBack(const std::string& work, const RecordFile& result, bool exchanged);
