// A board that opened MESSAGES.PTR by name just before a replacement put
// the work file in its place holds the old file and writes into it once its
// open returns. Whatever it wrote there is in the index when the run ends
// with 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/vexlor_run/run_fixture.h"

namespace {

enum class Change { Append, Mark, Byte };

struct WindowCase {
    const char* Name;
    const char* Work;  // the replacement whose rename the board slips in front of
    bool Locks;
    Change What;
    size_t Record;  // for Mark and Byte
};

// Pass 1 marks record 0 (too old) and repairs and marks record 1; nothing
// is surplus, so a mark of the board on a live record stays what it was.
std::vector<Msg> WindowMessages() {
    std::vector<Msg> msgs(120, Msg{1, "06 Jul 90"});
    msgs[0].Date = "01 Jan 90";
    msgs[1].Date = "5 Jan 90";
    msgs[2].Date = "5 Jul 90";
    return msgs;
}

constexpr size_t BoardByte = 100;

// Area 0: both passes carry it over as it is.
std::string BoardRecord() {
    std::string r = MakeRecord(Msg{0, "07 Jul 90"}, 999);
    r.replace(0, 5, "BOARD");
    return r;
}

WindowCase Current;
bool Done = false;

// The board's write, through a handle it opened before the rename.
void BoardWrites(int fd, bool locks) {
    struct flock range {};
    range.l_whence = SEEK_SET;
    range.l_type = F_WRLCK;
    if (locks) fcntl(fd, F_SETLKW, &range);
    if (Current.What == Change::Append) {
        std::string r = BoardRecord();
        off_t end = lseek(fd, 0, SEEK_END);
        if (pwrite(fd, r.data(), r.size(), end) != ssize_t(r.size())) _exit(2);
    } else {
        char one = Current.What == Change::Mark ? 1 : 'B';
        size_t offset = Current.What == Change::Mark ? IsDeletedOffset : BoardByte;
        if (pwrite(fd, &one, 1, off_t(Current.Record * IndexRecordSize + offset)) != 1) _exit(2);
    }
    range.l_type = F_UNLCK;
    if (locks) fcntl(fd, F_SETLK, &range);
}

// The board, a process of its own, opens the index by name just before the
// exchange puts the work file in its place, and writes once its open
// returns (with record locks, once it also has the lock).
int ExchangeBesideTheBoard(int fromFolder, const char* from, int toFolder, const char* to) {
    std::string name(from);
    if (Done || name.find(Current.Work) == std::string::npos) return DosHostDefault.Exchange(fromFolder, from, toFolder, to);
    Done = true;
    // The run names the index inside its open message folder.
    char path[4096];
    std::string inFolder = "/proc/self/fd/" + std::to_string(toFolder) + "/" + to;
    std::string index = realpath(inFolder.c_str(), path) ? path : to;
    if (fork() == 0) {
        for (int other = 3; other < 1024; ++other) close(other);
        int fd = open(index.c_str(), O_RDWR);
        if (fd < 0) _exit(1);
        BoardWrites(fd, Current.Locks);
        close(fd);
        _exit(0);
    }
    // Until the board waits in its open of the old index (up to 10 s).
    for (int i = 0; i < 20000 && !AnOpenerWaits(); ++i) usleep(500);
    return DosHostDefault.Exchange(fromFolder, from, toFolder, to);
}

struct BoardWindowTest : RunTest {};

TEST_F(BoardWindowTest, WhatTheBoardWroteIntoTheReplacedIndexIsCarriedOver) {
    const WindowCase cases[] = {
        {"pass 1, no locks, appends", "MESSAGES.$$$", false, Change::Append, 0},
        {"pass 1, locks, appends", "MESSAGES.$$$", true, Change::Append, 0},
        {"pass 2, no locks, appends", "MESSAGES.$$1", false, Change::Append, 0},
        {"pass 2, locks, appends", "MESSAGES.$$1", true, Change::Append, 0},
        {"pass 1, no locks, marks a live record", "MESSAGES.$$$", false, Change::Mark, 50},
        {"pass 1, locks, marks a live record", "MESSAGES.$$$", true, Change::Mark, 50},
        {"pass 2, locks, marks a live record", "MESSAGES.$$1", true, Change::Mark, 50},
        {"pass 1, locks, changes a record the pass marked and repaired", "MESSAGES.$$$", true, Change::Byte, 1},
        {"pass 1, no locks, changes a record the pass marked", "MESSAGES.$$$", false, Change::Byte, 0},
        {"pass 1, locks, changes a record the pass repaired", "MESSAGES.$$$", true, Change::Byte, 2},
    };
    std::string index = MakeIndex(WindowMessages());
    std::string settings = VexlorTest::Settings({{30, 30, 0, 1000}});
    Board(settings, index);
    WholeRun();
    const std::string clean = ReadFile("MSGS/MESSAGES.PTR");
    ASSERT_EQ(clean[IsDeletedOffset], 1);
    ASSERT_EQ(clean[IndexRecordSize + IsDeletedOffset], 1);
    ASSERT_NE(clean.substr(IndexRecordSize + DateTextOffset, 21), index.substr(IndexRecordSize + DateTextOffset, 21));
    ASSERT_NE(clean.substr(2 * IndexRecordSize + DateTextOffset, 21),
              index.substr(2 * IndexRecordSize + DateTextOffset, 21));

    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Board(settings, index);
        Current = c;
        Done = false;
        DosHost.Exchange = ExchangeBesideTheBoard;
        int code = RunInChild();
        DosHost = DosHostDefault;
        EXPECT_EQ(code, 0);
        std::string expected = clean;
        if (c.What == Change::Append) expected += BoardRecord();
        if (c.What == Change::Mark) expected[c.Record * IndexRecordSize + IsDeletedOffset] = 1;
        if (c.What == Change::Byte) expected[c.Record * IndexRecordSize + BoardByte] = 'B';
        EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), expected));
        EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$$"));
        EXPECT_FALSE(std::filesystem::exists("MSGS/MESSAGES.$$1"));
    }
}

}  // namespace

// A board that appends after the pass opened the index, before its lease:
// the copy still takes the record.
int LeaseCalls = 0;

int LeaseAfterTheBoardAppended(int handle, int type) {
    if (++LeaseCalls == 1) {
        int fd = open("MSGS/MESSAGES.PTR", O_WRONLY | O_APPEND);
        std::string r = BoardRecord();
        if (fd < 0 || write(fd, r.data(), r.size()) != ssize_t(r.size())) return -1;
        close(fd);
    }
    return DosHostDefault.SetLease(handle, type);
}

TEST_F(BoardWindowTest, ARecordAppendedBeforeTheLeaseIsCopied) {
    // Whole blocks: the copy reads no further than the end it knows of.
    std::vector<Msg> msgs = WindowMessages();
    msgs.resize(2 * RecordsPerBlock);
    std::string index = MakeIndex(msgs);
    std::string settings = VexlorTest::Settings({{30, 30, 0, 1000}});
    Board(settings, index);
    WholeRun();
    const std::string clean = ReadFile("MSGS/MESSAGES.PTR");
    Board(settings, index);
    LeaseCalls = 0;
    DosHost.SetLease = LeaseAfterTheBoardAppended;
    int code = RunInChild();
    DosHost = DosHostDefault;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(SameBytes(ReadFile("MSGS/MESSAGES.PTR"), clean + BoardRecord()));
}
