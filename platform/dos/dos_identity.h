// Who a program runs as on a board: root in a folder of another user takes
// that user's identity before it looks at any file of the board.
#pragma once

#include <cstdint>
#include <string_view>

// Its own exit code: neither 0, a DOS error nor another program exit code.
constexpr uint8_t ExitIdentityNotTaken = 77;  // root could not become the board folder's owner; nothing touched

// Run as root (effective user 0) in a current folder of another user, the
// program becomes that user for good: the user's groups from the user
// database (the folder's group alone where the user has none), its group,
// then the user, and root cannot be taken back. In a folder of root's the
// run stays root; any other run stays who it is. A switch that fails ends
// the program with ExitIdentityNotTaken and one line on standard error
// that names `program`, before any file is touched.
void DosBecomeBoardOwner(std::string_view program);
