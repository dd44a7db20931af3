// A built program copied where any user may run it: the checkout may lie in
// a folder that the accounts a test runs as cannot enter (a clone in root's
// home, mode 0700). Copied once per test process into a folder of mode
// 0755, removed as the process ends.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace staged_detail {

struct Staged {
    std::map<std::string, std::string> Copies;  // program -> its copy
    std::filesystem::path Folder;
    ~Staged() {
        std::error_code ignored;
        if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
    }
};

inline Staged& State() {
    static Staged staged;
    return staged;
}

}  // namespace staged_detail

// The copy's path; the program itself where no copy can be made.
inline std::string StagedProgram(const std::string& program) {
    staged_detail::Staged& s = staged_detail::State();
    if (auto it = s.Copies.find(program); it != s.Copies.end()) return it->second;
    if (s.Folder.empty()) {
        char folder[] = "/tmp/vexstage.XXXXXX";
        if (mkdtemp(folder) == nullptr) return program;
        chmod(folder, 0755);
        s.Folder = folder;
    }
    std::filesystem::path copy = s.Folder / std::filesystem::path(program).filename();
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return program;
    chmod(copy.c_str(), 0755);
    return s.Copies[program] = copy.string();
}
