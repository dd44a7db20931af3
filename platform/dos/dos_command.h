// The command line as DOS gives it: parameters separated by blanks.
#pragma once

#include <string>

// Takes the program's arguments as DOS would hand them over: one tail.
void DosSetCommandLine(int argc, char** argv);
int DosParamCount();
std::string DosParamStr(int index);  // 1-based; empty when absent
