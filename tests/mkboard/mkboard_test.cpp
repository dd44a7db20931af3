// The sample-board generator, run as a program: the files it writes, their
// layout and sizes, and that a seed always gives the same board.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Binary mode keeps CR LF pairs and zero bytes as they are. A file that can't be opened reads as
// empty, which is why sizes are checked before fields are picked out.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low byte first: 2Ch 01h is 300. The casts keep a char of 80h or more from being sign-extended
// into the high byte. Both bytes must lie inside the string.
uint16_t Word(const Bytes& b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

// Each test gets a new folder under /tmp, which also takes the generator's output and is removed
// afterwards, even when the test fails.
class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/mkboard-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Base = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(Base, ec);
    }
    // Exit code of the generator run with these arguments (paths without
    // blanks), its output going to a file in the base folder.
    int Make(const std::string& arguments) {
        // The shell splits this line, so an argument with backslashes must carry its own single
        // quotes.
        std::string command = std::string(VEXMKBOARD_PROGRAM) + " " + arguments + " >" + (Base / "out").string() +
                              " 2>" + (Base / "err").string();
        int status = std::system(command.c_str());
        // A run ended by a signal, or one that never started, gives -1, which no exit code can
        // equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Every run overwrites this text, so it belongs to the latest Make only.
    Bytes Errors() { return ReadFile(Base / "err"); }
    fs::path Base;
};

TEST_F(Generator, WritesAWholeBoardOfTheRequestedSize) {
    const fs::path dir = Base / "board";
    ASSERT_EQ(Make("--dir " + dir.string() + " --records 3000 --areas 12 --seed 7 --today 2024-03-10"), 0) << Errors();

    EXPECT_EQ(fs::file_size(dir / "VEXLOR11.CFG"), 12u * 7);
    EXPECT_EQ(fs::file_size(dir / "MSGINFO.SYS"), 12u * 101);
    EXPECT_FALSE(fs::exists(dir / "CONFIG.BBS"));
    const Bytes cfg = ReadFile(dir / "CORVANE.CFG");
    ASSERT_EQ(cfg.size(), 1301u);
    // Strings are stored with a length byte in front: 5 for "MSGS/", and below 12h, which is 18,
    // for the first area's name.
    EXPECT_EQ(cfg.substr(250, 6), "\x05MSGS/");
    const Bytes index = ReadFile(dir / "MSGS" / "MESSAGES.PTR");
    ASSERT_EQ(index.size(), 3000u * 415);

    const Bytes areas = ReadFile(dir / "MSGINFO.SYS");
    EXPECT_EQ(areas.substr(3, 19), "\x12General Discussion");

    // The mix the deletion run needs to show all its rules at work.
    std::set<uint16_t> areaNumbers;
    int priv = 0, receivedPrivate = 0, deleted = 0, keep = 0, plain = 0;
    std::set<std::string> odd;
    for (size_t at = 0; at < index.size(); at += 415) {
        const Bytes rec = index.substr(at, 415);
        uint8_t length = uint8_t(rec[371]);
        // Asserted before the text is cut out: the field has room for 20 characters after its
        // length byte at 371.
        ASSERT_LE(length, 20);
        const Bytes date = rec.substr(372, length);
        uint16_t area = Word(rec, 393);
        ASSERT_GE(area, 1);
        ASSERT_LE(area, 12);
        areaNumbers.insert(area);
        ASSERT_LE(uint8_t(rec[407]), 1);
        priv += rec[407] == 1;
        // A private message counts as received when the word at 411 is zero.
        receivedPrivate += rec[407] == 1 && Word(rec, 411) == 0;
        deleted += rec[408] != 0;
        keep += rec[410] & 1;
        // The length is tested first, so the characters after it are read only when all nine
        // exist. The form is "10 Mar 24".
        bool isPlain = length == 9 && date[2] == ' ' && date[6] == ' ' && std::isdigit(uint8_t(date[0])) &&
                       std::isdigit(uint8_t(date[1]));
        if (isPlain) {
            ++plain;
            int yy = std::stoi(date.substr(7, 2));
            EXPECT_TRUE(yy == 22 || yy == 23 || yy == 24) << date;
        } else {
            // A set, so the later check asks for more than 20 different odd dates, not merely 20
            // odd records.
            odd.insert(date);
        }
    }
    EXPECT_EQ(areaNumbers.size(), 12u);
    // These are lower bounds, so the mix can shift a little without breaking the test. More than
    // 2800 plain dates leaves fewer than 200 records of 3000 for odd ones.
    EXPECT_GT(priv, 300);
    EXPECT_GT(receivedPrivate, 100);
    EXPECT_GT(deleted, 50);
    EXPECT_GT(keep, 30);
    EXPECT_GT(plain, 2800);
    EXPECT_GT(odd.size(), 20u);
    EXPECT_TRUE(odd.count("garbage"));
    // The index runs from the oldest message to today's.
    EXPECT_EQ(index.substr(372, 6).substr(3), "Mar");
    // The last record starts 415 bytes before the end. Cutting off the first three characters
    // drops the day, so only month and year are compared.
    EXPECT_EQ(index.substr(index.size() - 415 + 372, 9).substr(3), "Mar 24");
}

TEST_F(Generator, ASeedAlwaysGivesTheSameBoard) {
    const std::string common = " --records 500 --areas 5 --today 2023-07-07 --config configbbs";
    ASSERT_EQ(Make("--dir " + (Base / "a").string() + " --seed 42" + common), 0) << Errors();
    ASSERT_EQ(Make("--dir " + (Base / "b").string() + " --seed 42" + common), 0) << Errors();
    ASSERT_EQ(Make("--dir " + (Base / "c").string() + " --seed 43" + common), 0) << Errors();
    // Only the index, as a separate run: the same bytes as the whole board's.
    ASSERT_EQ(Make("--dir " + (Base / "d").string() + " --seed 42 --only index" + common), 0) << Errors();

    for (const char* name : {"VEXLOR11.CFG", "CONFIG.BBS", "MSGINFO.SYS", "MSGS/MESSAGES.PTR"})
        EXPECT_EQ(ReadFile(Base / "a" / name), ReadFile(Base / "b" / name)) << name;
    // Without this, a generator that ignored its seed would pass the other comparisons.
    EXPECT_NE(ReadFile(Base / "a" / "MSGS/MESSAGES.PTR"), ReadFile(Base / "c" / "MSGS/MESSAGES.PTR"));
    EXPECT_EQ(ReadFile(Base / "a" / "MSGS/MESSAGES.PTR"), ReadFile(Base / "d" / "MSGS/MESSAGES.PTR"));
    EXPECT_FALSE(fs::exists(Base / "d" / "CONFIG.BBS"));
    EXPECT_FALSE(fs::exists(Base / "d" / "VEXLOR11.CFG"));

    // CONFIG.BBS: DOS text lines, the message directory on line 14.
    const Bytes text = ReadFile(Base / "a" / "CONFIG.BBS");
    size_t at = 0;
    for (int line = 1; line < 14; ++line) at = text.find("\r\n", at) + 2;
    EXPECT_EQ(text.substr(at, 7), "MSGS/\r\n");
}

TEST_F(Generator, RefusesBadOptionsAndKeepsExistingFiles) {
    const fs::path dir = Base / "board";
    ASSERT_EQ(Make("--dir " + dir.string() + " --records 10 --areas 2 --today 2024-01-01"), 0) << Errors();
    const Bytes index = ReadFile(dir / "MSGS" / "MESSAGES.PTR");

    // Other counts than in the first run, so an overwritten index would show: 10 records are 4150
    // bytes, 20 are 8300.
    const std::string again = "--dir " + dir.string() + " --records 20 --areas 3 --today 2024-01-01";
    EXPECT_NE(Make(again), 0);
    EXPECT_NE(Errors().find("--force"), Bytes::npos) << Errors();
    EXPECT_EQ(ReadFile(dir / "MSGS" / "MESSAGES.PTR"), index);
    ASSERT_EQ(Make(again + " --force"), 0) << Errors();
    EXPECT_EQ(fs::file_size(dir / "MSGS" / "MESSAGES.PTR"), 20u * 415);

    const fs::path other = Base / "other";
    // Several of these sit just outside a limit: 0 and 201 areas around the range 1 to 200, and
    // the day before 1980, where DOS dates begin. 2024 is a leap year, yet 30 February is still
    // refused.
    for (const char* bad : {"--msgdir MSGS", "--msgdir ABCDEFGHIJKLMNOPQRSTU/", "--areas 0", "--areas 201",
                            "--today 2024-02-30", "--today 1979-12-31", "--config dos", "--only messages",
                            "--records -5", "--unknown 1"}) {
        EXPECT_EQ(Make("--dir " + other.string() + " " + bad), 2) << bad;
        // The options must be checked before anything is created, so a refused run leaves no
        // folder, and the next case starts from the same state.
        EXPECT_FALSE(fs::exists(other)) << bad;
    }
}

TEST_F(Generator, FindsTheMessageFolderAsTheProgramsWould) {
    // An existing folder matches without regard to case; a backslash
    // separates components; the text is stored as given.
    const fs::path dir = Base / "board";
    fs::create_directories(dir / "msgs");
    // After C++ and the quotes, the program receives MSGS\MAIN\. MSGS must match the existing
    // msgs, while MAIN is new and keeps its case.
    ASSERT_EQ(Make("--dir " + dir.string() + " --records 4 --areas 1 --config configbbs --msgdir 'MSGS\\MAIN\\'"), 0)
        << Errors();
    EXPECT_EQ(fs::file_size(dir / "msgs" / "MAIN" / "MESSAGES.PTR"), 4u * 415);
    EXPECT_FALSE(fs::exists(dir / "MSGS"));
    EXPECT_NE(ReadFile(dir / "CONFIG.BBS").find("\r\nMSGS\\MAIN\\\r\n"), Bytes::npos);
}

TEST_F(Generator, ABoardOnADriveFindsItsOwnFolderWhateverTheCase) {
    // The board folder is made first, so C:\BBS\ is the folder bbs just
    // made, not a second folder BBS beside it.
    const fs::path drive = Base / "c";
    // The generator inherits this variable through the shell. It is unset before the exit code is
    // asserted, so a failed run can't leave the drive mapping to later tests.
    ASSERT_EQ(setenv("VEXLOR_DRIVE_C", drive.c_str(), 1), 0);
    int code = Make("--dir " + (drive / "bbs").string() + " --records 3 --areas 1 --msgdir 'C:\\BBS\\MSGS\\'");
    unsetenv("VEXLOR_DRIVE_C");
    ASSERT_EQ(code, 0) << Errors();
    EXPECT_EQ(fs::file_size(drive / "bbs" / "MSGS" / "MESSAGES.PTR"), 3u * 415);
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(drive)) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, std::set<std::string>{"bbs"});
}

TEST_F(Generator, OldSettingsAreTheNewRecordsWithoutTheirMaximum) {
    const std::string board = " --records 5 --areas 7 --seed 3 --today 2024-01-01";
    ASSERT_EQ(Make("--dir " + (Base / "new").string() + board), 0) << Errors();
    ASSERT_EQ(Make("--dir " + (Base / "old").string() + board + " --old-settings"), 0) << Errors();
    const Bytes current = ReadFile(Base / "new" / "VEXLOR11.CFG");
    const Bytes old = ReadFile(Base / "old" / "VEXLOR.CFG");
    ASSERT_EQ(current.size(), 7u * 7);
    ASSERT_EQ(old.size(), 7u * 5);
    // Old records are 5 bytes and new ones 7, the last two being the maximum. For index 3 the five
    // bytes at 15 must equal those at 21.
    for (size_t area = 0; area < 7; ++area) EXPECT_EQ(old.substr(area * 5, 5), current.substr(area * 7, 5)) << area;
    EXPECT_FALSE(fs::exists(Base / "old" / "VEXLOR11.CFG"));
    // The settings format must not disturb the messages: the same seed gives the same index either
    // way.
    EXPECT_EQ(ReadFile(Base / "old" / "MSGS" / "MESSAGES.PTR"), ReadFile(Base / "new" / "MSGS" / "MESSAGES.PTR"));
}

}  // namespace
