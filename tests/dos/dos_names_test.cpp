// Files by DOS name: separators, case, drives.
#include "tests/support/tempdir.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_text.h"

namespace {

struct NameCase {
    const char* DosName;
    uint16_t Code;
    const char* HostPath;  // relative to the test folder
    bool Exists;
};

struct DosNames : TempDirTest {
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile("Messages.Ptr", "x");
        WriteFile("Bbs/Msgs/index.dat", "x");
        WriteFile("both/ABC", "upper");
        WriteFile("both/abc", "lower");
        WriteFile("drive/Corvane/CONFIG.BBS", "x");
        WriteFile("plain", "x");
    }
};

TEST_F(DosNames, ResolvesRelativeNames) {
    const NameCase cases[] = {
        {"MESSAGES.PTR", DosOk, "Messages.Ptr", true},          // case ignored
        {"Messages.Ptr", DosOk, "Messages.Ptr", true},
        {"BBS\\MSGS\\INDEX.DAT", DosOk, "Bbs/Msgs/index.dat", true},  // "\" separates
        {"bbs/msgs/Index.Dat", DosOk, "Bbs/Msgs/index.dat", true},    // "/" too
        {"BBS\\\\MSGS\\INDEX.DAT", DosOk, "Bbs/Msgs/index.dat", true},
        {"BBS\\MSGS\\NEW.$$$", DosOk, "Bbs/Msgs/NEW.$$$", false},     // new file as spelt
        {"both\\ABC", DosOk, "both/ABC", true},                      // exact match wins
        {"both\\abc", DosOk, "both/abc", true},
        {"both\\Abc", DosOk, "both/ABC", true},                      // else first in byte order
        {"NOWHERE\\FILE.DAT", DosPathNotFound, "", false},
        {"PLAIN\\FILE.DAT", DosPathNotFound, "", false},             // a file is no folder
        {"", DosFileNotFound, "", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.DosName);
        std::string path;
        bool exists = true;
        EXPECT_EQ(DosResolveName(c.DosName, path, exists), c.Code);
        if (c.Code == DosOk) {
            EXPECT_EQ(path, c.HostPath);
            EXPECT_EQ(exists, c.Exists);
        }
    }
}

TEST_F(DosNames, DriveLettersMapThroughTheEnvironment) {
    std::string root = (Dir / "drive").string();
    setenv("VEXLOR_DRIVE_C", root.c_str(), 1);
    unsetenv("VEXLOR_DRIVE_Q");
    std::string path;
    bool exists = false;
    EXPECT_EQ(DosResolveName("C:\\CORVANE\\config.bbs", path, exists), DosOk);
    EXPECT_EQ(path, root + "/Corvane/CONFIG.BBS");
    EXPECT_TRUE(exists);
    EXPECT_EQ(DosResolveName("c:corvane/CONFIG.BBS", path, exists), DosOk);  // either case of letter
    EXPECT_EQ(path, root + "/Corvane/CONFIG.BBS");
    EXPECT_EQ(DosResolveName("C:\\MSGERR.LOG", path, exists), DosOk);
    EXPECT_EQ(path, root + "/MSGERR.LOG");
    EXPECT_FALSE(exists);

    // An unmapped drive fails as a missing file does, for every operation.
    EXPECT_EQ(DosResolveName("Q:\\CORVANE\\CONFIG.BBS", path, exists), DosFileNotFound);
    RecordFile f;
    EXPECT_EQ(RecordOpenRead(f, "Q:\\X.CFG", 7), DosFileNotFound);
    EXPECT_EQ(RecordCreate(f, "Q:\\X.CFG", 7), DosFileNotFound);
    TextFile t;
    EXPECT_EQ(TextCreate(t, "Q:X.LOG"), DosFileNotFound);
    setenv("VEXLOR_DRIVE_Q", "", 1);
    EXPECT_EQ(DosResolveName("Q:\\X", path, exists), DosFileNotFound);
    unsetenv("VEXLOR_DRIVE_Q");
    unsetenv("VEXLOR_DRIVE_C");
}

TEST_F(DosNames, LeadingSeparatorIsAbsolute) {
    std::string dosName = "\\" + (Dir / "BBS" / "MSGS" / "INDEX.DAT").relative_path().string();
    std::string path;
    bool exists = false;
    EXPECT_EQ(DosResolveName(dosName, path, exists), DosOk);
    EXPECT_EQ(path, (Dir / "Bbs/Msgs/index.dat").string());
    EXPECT_TRUE(exists);
}

TEST_F(DosNames, CreatingOverAnExistingNameReusesItsSpelling) {
    // A file that exists in another case is the same file to DOS: creating
    // it empties that file instead of making a second one beside it.
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "MESSAGES.PTR", 1), DosOk);
    ASSERT_EQ(RecordWrite(f, "ab", 2), DosOk);
    ASSERT_EQ(RecordClose(f), DosOk);
    EXPECT_EQ(ReadFile("Messages.Ptr"), "ab");
    EXPECT_FALSE(std::filesystem::exists(Dir / "MESSAGES.PTR"));
}

}  // namespace
