// The settings record on disk and the safe replacement of the settings file.
#include "common/settings.h"
#include "tests/support/tempdir.h"
#include "tests/support/host_log.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "platform/host/host.h"

namespace {

// The expected bytes are written out by hand, so encoding and decoding are each checked against
// the layout and not only against each other. Two 16-bit numbers come first, then one byte, then a
// signed 16-bit number, each low byte first: 150 is 0x0096 and gives 96 00, -32768 gives 00 80.
TEST(AreaSettingsRecord, LittleEndianSevenBytes) {
    const struct {
        AreaSettings Settings;
        uint8_t Bytes[7];
    } cases[] = {
        {{30, 60, 1, 150}, {0x1E, 0x00, 0x3C, 0x00, 0x01, 0x96, 0x00}},
        {{0xFFFF, 0x1234, 0, -1}, {0xFF, 0xFF, 0x34, 0x12, 0x00, 0xFF, 0xFF}},
        {{0, 0, 2, -32768}, {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        uint8_t bytes[7] = {};
        EncodeAreaSettings(c.Settings, bytes);
        // The length of 7 is given because the records hold zero bytes, at which a plain C string
        // would end.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 7),
                  std::string(reinterpret_cast<const char*>(c.Bytes), 7));
        AreaSettings back = DecodeAreaSettings(c.Bytes);
        EXPECT_EQ(back.PublicDays, c.Settings.PublicDays);
        EXPECT_EQ(back.PrivateDays, c.Settings.PrivateDays);
        EXPECT_EQ(back.DeleteReceivedPrivate, c.Settings.DeleteReceivedPrivate);  // 2 stays 2
        EXPECT_EQ(back.MaxMessages, c.Settings.MaxMessages);
    }
}

using SettingsFile = TempDirTest;

TEST_F(SettingsFile, CommitReplacesTheFileOnlyWhenComplete) {
    // The old file's name is in lower case: the commit must find it under that spelling and keep
    // it, without adding a second file in capitals.
    WriteFile("vexlor11.cfg", "OLDOLD7");
    RecordFile f;
    ASSERT_EQ(SettingsCreate(f), DosOk);
    uint8_t rec[7];
    EncodeAreaSettings({10, 20, 1, 30}, rec);
    ASSERT_EQ(RecordWrite(f, rec, 1), DosOk);
    EXPECT_EQ(ReadFile("vexlor11.cfg"), "OLDOLD7");  // untouched until the commit
    ASSERT_EQ(SettingsCommit(f), DosOk);
    EXPECT_FALSE(RecordIsOpen(f));
    EXPECT_EQ(ReadFile("vexlor11.cfg"), std::string(reinterpret_cast<char*>(rec), 7));
    EXPECT_FALSE(std::filesystem::exists("VEXLOR11.$$$"));
    EXPECT_FALSE(std::filesystem::exists("VEXLOR11.CFG"));

    // A failed sync leaves the old settings whole.
    ASSERT_EQ(SettingsCreate(f), DosOk);
    // Seven characters make exactly one record. It reaches the work file, but with the sync
    // failing the commit must report the error, close the file and leave the first commit's record
    // in place.
    ASSERT_EQ(RecordWrite(f, "garbage", 1), DosOk);
    DosHost.Fsync = [](int) { errno = EIO; return -1; };
    EXPECT_EQ(SettingsCommit(f), DosDiskWriteError);
    DosHost = DosHostDefault;
    EXPECT_FALSE(RecordIsOpen(f));
    EXPECT_EQ(ReadFile("vexlor11.cfg"), std::string(reinterpret_cast<char*>(rec), 7));
}

TEST_F(SettingsFile, SaveSyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
    // The first pass needs a folder without settings, the second writes them beforehand; each pass
    // removes its result at the end.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "first file");
        if (earlier) WriteFile("VEXLOR11.CFG", "OLDOLD7");
        hostlog::Start();
        RecordFile f;
        ASSERT_EQ(SettingsCreate(f), DosOk);
        uint8_t rec[7];
        EncodeAreaSettings({10, 20, 1, 30}, rec);
        ASSERT_EQ(RecordWrite(f, rec, 1), DosOk);
        ASSERT_EQ(SettingsCommit(f), DosOk);
        DosHost = DosHostDefault;
        EXPECT_TRUE(hostlog::ReplacedDurably("VEXLOR11.$$$", "VEXLOR11.CFG", "."));
        std::filesystem::remove("VEXLOR11.CFG");
    }
}

}  // namespace
