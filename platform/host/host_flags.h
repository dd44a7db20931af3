// The host's own numbers that callers of the table pass through it: open
// flags, lock and lease types, advice, change-report kinds and device
// numbers. Only the host room includes the system's headers; the rooms
// above take the numbers from here.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
