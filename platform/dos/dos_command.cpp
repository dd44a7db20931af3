// The command line as DOS hands it to a program: one tail, split at blanks.
#include "platform/dos/dos_command.h"

#include <vector>

namespace {
std::vector<std::string> Params;
}

void DosSetCommandLine(int argc, char** argv) {
    // DOS hands a program one command tail and splits it at blanks, so an
    // argument with a blank in it counts as two parameters.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    Params.clear();
    std::string word;
    for (char c : tail) {
        if (uint8_t(c) <= ' ') {
            if (!word.empty()) Params.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) Params.push_back(word);
}

int DosParamCount() { return int(Params.size()); }

std::string DosParamStr(int index) {
    if (index < 1 || index > int(Params.size())) return {};
    return Params[size_t(index - 1)];
}
