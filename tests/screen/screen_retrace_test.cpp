// The retrace-waiting protocol, observed through the emulated PC's event
// hook: every port read and every change of the interrupt flag is recorded
// together with a snapshot of the memory that the operation writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/status_port.h"
#include "platform/machine/trace.h"
#include "tests/support/machine_profiles.h"
#include "tests/support/pc_log.h"

namespace {

// Checks that screen operations touch video memory only at permitted moments of the retrace cycle.
// Watch installs Record as the event hook, and each status read or interrupt change then stores a
// Snapshot of the watched bytes. Since a write raises no event itself, it shows up as a difference
// between two neighbouring snapshots. CheckedAccesses removes the hook, walks those pairs, tests
// each change against the protocol and returns the accesses for the test to count. It ends the
// recording, so a second measurement in the same test needs another Watch.
struct Snapshot {
    PcEvent Kind;
    uint8_t Value;
    std::vector<uint8_t> Memory;
};

// Kept outside the fixture because the hook is a plain function with no access to the test object.
std::vector<Snapshot> Events;
// Not owned. The memory must outlive the hook, since each event copies from it.
const uint8_t* Watched = nullptr;
size_t WatchedBytes = 0;

void Record(PcEvent kind, uint16_t port, uint8_t value) {
    // Reads of other ports are dropped, so they cannot come between a status read and the write
    // that follows it.
    if (kind == PcEvent::PortRead && port != 0x3DA) return;
    Events.push_back({kind, value, std::vector<uint8_t>(Watched, Watched + WatchedBytes)});
}

// One access: the cells (byte pairs of the watched memory) that changed
// between two events, and the event right before it.
struct Access {
    size_t After;  // index of the event that preceded the change
    int Cells;
};

class ScreenRetraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        PcReset(*FindMachineProfile("cga-mode3"));
        ScreenInit();
        ASSERT_EQ(Screen.WaitRetrace, 1);
        // Four rows of 160 bytes. Cells written below row 4 would not be seen.
        Watch(PcMemory + 0xB8000, 4 * 160);
    }
    // Without this the hook would stay active after the test and could copy from a buffer that no
    // longer exists.
    void TearDown() override { PcSetEventHook(nullptr); }

    void Watch(const uint8_t* memory, size_t bytes) {
        Watched = memory;
        WatchedBytes = bytes;
        Events.clear();
        Initial.assign(memory, memory + bytes);
        // Installed last, so that recording starts with an empty list and with the starting
        // contents already kept.
        PcSetEventHook(Record);
    }

    // Counts a cell once whether one or both of its bytes changed. Both vectors must be of equal
    // size.
    static int ChangedCells(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int cells = 0;
        for (size_t i = 0; i + 1 < a.size(); i += 2) cells += (a[i] != b[i] || a[i + 1] != b[i + 1]) ? 1 : 0;
        return cells;
    }

    // The accesses made, after checking each against the protocol: made with
    // interrupts disabled, right after a read that showed a vertical retrace
    // or a horizontal retrace beginning (bit 0 set after a read with it clear
    // since interrupts were disabled), and followed at once by enabling them.
    std::vector<Access> CheckedAccesses() {
        PcSetEventHook(nullptr);
        std::vector<Access> accesses;
        std::vector<uint8_t> final(Watched, Watched + WatchedBytes);
        // A fatal assertion needs a function returning void, so the empty case is reported here
        // and left by the return below, before front and back are used.
        EXPECT_FALSE(Events.empty());
        if (Events.empty()) return accesses;
        // The walk below sees only changes between two events. This line and the next cover those
        // before the first and after the last.
        EXPECT_EQ(ChangedCells(Initial, Events.front().Memory), 0) << "written before the first port read";
        EXPECT_EQ(ChangedCells(Events.back().Memory, final), 0) << "written after interrupts were enabled";
        EXPECT_EQ(Events.back().Kind, PcEvent::InterruptsOn);
        EXPECT_TRUE(CpuInterruptsEnabled());
        bool sawClear = false;
        bool interruptsOn = true;
        for (size_t k = 0; k + 1 < Events.size(); k++) {
            const Snapshot& e = Events[k];
            // Each disabling of interrupts starts a new wait, so a clear bit seen in an earlier
            // one must not count.
            if (e.Kind == PcEvent::InterruptsOff) { interruptsOn = false; sawClear = false; }
            if (e.Kind == PcEvent::InterruptsOn) interruptsOn = true;
            // Snapshots are taken when the event happens, so a difference between k and k + 1 was
            // written after event k.
            int cells = ChangedCells(e.Memory, Events[k + 1].Memory);
            if (cells > 0) {
                bool vertical = e.Kind == PcEvent::PortRead && (e.Value & StatusVerticalRetrace);
                bool rising = e.Kind == PcEvent::PortRead && (e.Value & StatusDisplayDisabled) && sawClear;
                EXPECT_FALSE(interruptsOn) << "event " << k;
                EXPECT_TRUE(vertical || rising) << "event " << k;
                // No further status read may come between the write and the enabling of
                // interrupts.
                EXPECT_EQ(Events[k + 1].Kind, PcEvent::InterruptsOn) << "event " << k;
                accesses.push_back({k, cells});
            }
            if (e.Kind == PcEvent::PortRead && !(e.Value & StatusDisplayDisabled)) sawClear = true;
        }
        return accesses;
    }

    // Writes the events as text: "[" for interrupts off, "]" for on, and the status values in
    // between. It relies on single-digit values to stay readable.
    static std::string Kinds() {
        std::string s;
        for (const Snapshot& e : Events)
            s += e.Kind == PcEvent::PortRead ? std::to_string(e.Value) : e.Kind == PcEvent::InterruptsOff ? "[" : "]";
        return s;
    }

    std::vector<uint8_t> Initial;
};

TEST_F(ScreenRetraceTest, ARetraceAlreadyUnderWayIsNotUsed) {
    // The two leading ones are a retrace already in progress. The wait must see the zeros first
    // and write after the last 1.
    const uint8_t script[] = {1, 1, 0, 0, 1};
    PcScriptStatusPort(script, 5);
    ScreenWrite(1, 1, 0x1E, "A");
    EXPECT_EQ(Kinds(), "[11001]");
    std::vector<Access> accesses = CheckedAccesses();
    ASSERT_EQ(accesses.size(), 1u);
    // Event 0 is the disabling of interrupts and events 1 to 5 are the reads, so the write follows
    // the fifth read.
    EXPECT_EQ(accesses[0].After, 5u);
    EXPECT_EQ(PcMemory[0xB8000], 'A');
}

TEST_F(ScreenRetraceTest, LongTextOneCellPerRetraceThenTheRestInAVerticalRetrace) {
    std::string text(250, 'x');
    // Neighbouring letters differ, so text written to the wrong cell would be noticed.
    for (size_t i = 0; i < text.size(); i++) text[i] = char('A' + i % 26);
    ScreenWrite(1, 1, 0x1E, text);
    std::vector<Access> accesses = CheckedAccesses();
    ASSERT_GE(accesses.size(), 2u);
    int total = 0;
    for (size_t i = 0; i + 1 < accesses.size(); i++) {
        EXPECT_EQ(accesses[i].Cells, 1) << "access " << i;
        total += accesses[i].Cells;
    }
    // Single cells go out until a vertical retrace finds no more than 144 left, and then the
    // remainder follows in one burst.
    const Access& last = accesses.back();
    EXPECT_GT(last.Cells, 1);
    EXPECT_LE(last.Cells, 144);
    EXPECT_TRUE(Events[last.After].Value & StatusVerticalRetrace);
    EXPECT_EQ(total + last.Cells, 250);
    // Index 249 is 15 past a multiple of 26, which gives 'P'. It checks that the burst reached the
    // last cell.
    EXPECT_EQ(std::memcmp(PcMemory + 0xB8000 + 2 * 249, "P\x1E", 2), 0);
    EXPECT_EQ(Screen.WritePos, 500);
}

// A vertical retrace is used for a burst only if all that is left fits: 144 cells with an
// attribute, 128 with characters alone. One cell more, and the first access writes a single cell.
TEST_F(ScreenRetraceTest, VerticalRetraceBurstLimits) {
    struct {
        int16_t Attr;
        int Length;
        int FirstAccess;
    } cases[] = {
        {0x1E, 144, 144},
        {0x1E, 145, 1},
        {-1, 128, 128},
        {-1, 129, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        PcReset(*FindMachineProfile("cga-mode3"));
        ScreenInit();
        // Repeated after the reset and ScreenInit, so that their events and memory changes do not
        // enter the recording.
        Watch(PcMemory + 0xB8000, 4 * 160);
        const uint8_t vertical[] = {StatusDisplayDisabled | StatusVerticalRetrace};
        PcScriptStatusPort(vertical, 1);
        ScreenWrite(1, 1, c.Attr, std::string(size_t(c.Length), '#'));
        std::vector<Access> accesses = CheckedAccesses();
        ASSERT_FALSE(accesses.empty());
        EXPECT_EQ(accesses[0].After, 1u);
        EXPECT_EQ(accesses[0].Cells, c.FirstAccess);
        int total = 0;
        // However the text is split, each cell must be written exactly once.
        for (const Access& a : accesses) total += a.Cells;
        EXPECT_EQ(total, c.Length);
    }
}

TEST_F(ScreenRetraceTest, FillUsesAVerticalRetraceForTheRestOfTheRow) {
    const uint8_t vertical[] = {9};
    PcScriptStatusPort(vertical, 1);
    ScreenFill(1, 1, 2, 10, 0x1E, '#');
    std::vector<Access> accesses = CheckedAccesses();
    // The burst ends with the row: 10 cells in the first access, then 10 single ones for the
    // second row.
    ASSERT_EQ(accesses.size(), 11u);
    EXPECT_EQ(accesses[0].Cells, 10);
    for (size_t i = 1; i < accesses.size(); i++) EXPECT_EQ(accesses[i].Cells, 1);
    // Row 2, column 11: 160 + 20.
    EXPECT_EQ(Screen.WritePos, 180);
}

// Changing just the attribute or just the character gives one byte per access, even when the
// status would allow a burst.
TEST_F(ScreenRetraceTest, ByteOperationsWriteOneByteEvenInAVerticalRetrace) {
    const uint8_t vertical[] = {9, 9, 9, 9, 9, 9};
    PcScriptStatusPort(vertical, 6);
    ScreenAttr(1, 1, 1, 3, 0x1E);
    std::vector<Access> accesses = CheckedAccesses();
    ASSERT_EQ(accesses.size(), 3u);
    for (const Access& a : accesses) EXPECT_EQ(a.Cells, 1);

    // The previous check removed the hook. Watching again also makes the changed screen the new
    // starting point.
    Watch(PcMemory + 0xB8000, 4 * 160);
    PcScriptStatusPort(vertical, 6);
    ScreenFill(2, 1, 1, 3, -1, '#');
    accesses = CheckedAccesses();
    ASSERT_EQ(accesses.size(), 3u);
    for (const Access& a : accesses) EXPECT_EQ(a.Cells, 1);
    // The attribute of row 2, column 1 keeps its value, since a negative attribute writes
    // characters alone.
    EXPECT_EQ(PcMemory[0xB8000 + 160 + 1], 0x07);
}

TEST_F(ScreenRetraceTest, SaveStoresWithInterruptsEnabledAndRestoreWaitsForEachCell) {
    ScreenWrite(1, 1, 0x1E, "abcdef");
    std::vector<uint8_t> buffer(2 * 3 * 2, 0);
    // Here the save buffer is watched instead of the screen, to see when the bytes are stored.
    Watch(buffer.data(), buffer.size());
    ScreenSave(1, 2, 2, 3, buffer.data());
    PcSetEventHook(nullptr);
    // The literal is split because a hex escape takes in all hex digits that follow, and 'c' and
    // 'd' are such digits.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "b\x1E" "c\x1E" "d\x1E");
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(ChangedCells(Initial, Events.front().Memory), 0);
    for (size_t k = 0; k + 1 < Events.size(); k++) {
        if (ChangedCells(Events[k].Memory, Events[k + 1].Memory) > 0) {
            // The opposite of the screen rule: the buffer is filled after interrupts are back on,
            // which keeps the time with them off short.
            EXPECT_EQ(Events[k].Kind, PcEvent::InterruptsOn) << "event " << k;
        }
    }
    EXPECT_TRUE(CpuInterruptsEnabled());

    // Makes the six cells differ from the saved ones, as a restore of equal bytes would leave no
    // trace in the snapshots.
    ScreenFill(1, 1, 2, 10, 0x70, ' ');
    Watch(PcMemory + 0xB8000, 4 * 160);
    ScreenRestore(1, 2, 2, 3, buffer.data());
    std::vector<Access> accesses = CheckedAccesses();
    EXPECT_EQ(accesses.size(), 6u);
    EXPECT_EQ(PcMemory[0xB8000 + 2], 'b');
    EXPECT_EQ(PcMemory[0xB8000 + 3], 0x1E);
}

TEST_F(ScreenRetraceTest, WithoutWaitingThePortIsNeverRead) {
    // Set after ScreenInit, which sets this field from the detected adapter.
    Screen.WaitRetrace = 0;
    // Clears the count, so that status reads made during SetUp are not charged to the operations
    // below.
    ResetPortReadCount();
    std::vector<uint8_t> buffer(2 * 80 * 2);
    ScreenWrite(1, 1, 0x1E, "text");
    ScreenWrite(1, 1, -1, "chars");
    ScreenWriteCentered(2, 1, 80, 0x1E, "centre");
    ScreenWriteChars(3, 1, 0x1E, 3, "abc");
    ScreenWriteAtPos(-1, "more");
    ScreenFill(1, 1, 2, 80, 0x1E, '#');
    ScreenFill(1, 1, 2, 80, -1, '#');
    ScreenFillAtPos(1, 5, 0x1E, '#');
    ScreenAttr(1, 1, 2, 80, 0x70);
    ScreenSave(1, 1, 2, 80, buffer.data());
    ScreenRestore(1, 1, 2, 80, buffer.data());
    EXPECT_EQ(PortReadCount(0x3DA), 0u);
    // The hook from SetUp is still active, so an empty list covers all the calls above.
    EXPECT_TRUE(Events.empty());  // nor are interrupts touched
    EXPECT_TRUE(CpuInterruptsEnabled());
}

}  // namespace
