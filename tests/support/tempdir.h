// A fresh folder per test, made the current directory for its duration.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host.h"
#include "platform/sharing/board_sharing.h"

// Puts the host table back to its default before and after each test, so a call that one test
// replaced can't serve the next. WriteFile and ReadFile use standard streams instead of that
// table, so they reach the real disk whatever is installed.
struct TempDirTest : ::testing::Test {
    std::filesystem::path Dir;
    std::filesystem::path Saved;

    void SetUp() override {
        Saved = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "vexdos.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        std::filesystem::current_path(Dir);
        DosHost = DosHostDefault;
        DosReleaseFolderLocks();  // held folders are the last test's
    }
    void TearDown() override {
        DosHost = DosHostDefault;
        DosReleaseFolderLocks();
        // Leaves the folder before it is removed, so the process is not left in a deleted one.
        std::filesystem::current_path(Saved);
        std::filesystem::remove_all(Dir);
    }
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // A bare name has an empty parent, which "." stands in for.
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
