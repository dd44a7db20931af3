// Generated boards and what uninterrupted runs of the programs make of them:
// the references that a broken-off run is judged against.
#pragma once

#include "tests/reliability/harness.h"

namespace rel {

constexpr const char* IndexPath = "MSGS/MESSAGES.PTR";
constexpr const char* AgeWork = "MSGS/MESSAGES.$$$";
constexpr const char* CountWork = "MSGS/MESSAGES.$$1";

inline Launch VexlorLaunch(const fs::path& board, const fs::path& spool) {
    Launch l;
    l.Args = {VEXLOR_PROGRAM};
    l.Dir = board;
    l.Spool = spool;
    return l;
}

// The three versions of the index that one run goes through, and the files
// an uninterrupted run leaves.
struct VexlorRefs {
    Snapshot Board;       // as generated
    Bytes Old, Pass1, Final;
    Bytes Log1;           // VEXLOR.LOG of a run on the board
    Bytes Final2, Log2;   // MESSAGES.PTR and VEXLOR.LOG of a second run, on the final index
    Bytes Err1;           // MSGERR.LOG of a run on the board
    double Seconds = 0;   // one uninterrupted run
};

// Pass 1 alone decides by age and receipt; the maximum counts matter only
// to pass 2. A run with every maximum at 32767 (and no area that large)
// therefore ends with the result of pass 1 as its index.
inline Bytes WithoutSurplus(Bytes settings) {
    for (size_t i = 0; i + 7 <= settings.size(); i += 7) {
        settings[i + 5] = char(0xFF);
        settings[i + 6] = char(0x7F);
    }
    return settings;
}

// Every third area keeps at most `maximum` messages, so that pass 2 has
// surplus to mark on a generated board.
inline Bytes WithSmallMaximums(Bytes settings, int16_t maximum) {
    for (size_t i = 0, area = 1; i + 7 <= settings.size(); i += 7, ++area) {
        if (area % 3 != 1) continue;
        settings[i + 5] = char(uint16_t(maximum) & 0xFF);
        settings[i + 6] = char(uint16_t(maximum) >> 8);
    }
    return settings;
}

inline void ComputeVexlorRefs(const fs::path& work, const Snapshot& board, VexlorRefs& refs) {
    refs.Board = board;
    refs.Old = board.at(IndexPath);
    fs::path dir = work / "ref", spool = work / "ref.spool";

    WriteSnapshot(dir, board);
    WriteFile(dir / "VEXLOR11.CFG", WithoutSurplus(board.at("VEXLOR11.CFG")));
    Result r = RunToEnd(VexlorLaunch(dir, spool));
    ASSERT_EQ(r.Code, 0) << Explain(r);
    refs.Pass1 = ReadFile(dir / IndexPath);
    ASSERT_EQ(ReadFile(dir / "VEXLOR.LOG").find("Will delete"), std::string::npos)
        << "an area holds more than 32767 live messages; pass 1 cannot be told apart";

    WriteSnapshot(dir, board);
    r = RunToEnd(VexlorLaunch(dir, spool));
    ASSERT_EQ(r.Code, 0) << Explain(r);
    refs.Seconds = r.Seconds;
    refs.Final = ReadFile(dir / IndexPath);
    refs.Log1 = ReadFile(dir / "VEXLOR.LOG");
    refs.Err1 = ReadFile(dir / "MSGERR.LOG");
    r = RunToEnd(VexlorLaunch(dir, spool));
    ASSERT_EQ(r.Code, 0) << Explain(r);
    // A second run need not leave the index alone: records with unreadable
    // dates are not counted as live, yet pass 2 may mark them, so an area
    // can show surplus again.
    refs.Final2 = ReadFile(dir / IndexPath);
    refs.Log2 = ReadFile(dir / "VEXLOR.LOG");
    fs::remove_all(dir);
    fs::remove_all(spool);
    // Each version differs from the next, or the classification below is moot.
    ASSERT_TRUE(refs.Old != refs.Pass1) << "pass 1 changes nothing on this board";
    ASSERT_TRUE(refs.Pass1 != refs.Final) << "pass 2 changes nothing on this board";
}

enum class IndexState { Missing, Old, Pass1, Final, Other };

inline IndexState Classify(const fs::path& board, const VexlorRefs& refs, const char* index = IndexPath) {
    std::error_code ec;
    if (!fs::is_regular_file(board / index, ec)) return IndexState::Missing;
    Bytes b = ReadFile(board / index);
    if (b == refs.Old) return IndexState::Old;
    if (b == refs.Pass1) return IndexState::Pass1;
    if (b == refs.Final) return IndexState::Final;
    return IndexState::Other;
}

// The old index, the result of pass 1 or the final index: what the index
// may be at any moment of a run.
inline bool IsWholeVersion(IndexState s) {
    return s == IndexState::Old || s == IndexState::Pass1 || s == IndexState::Final;
}

inline const char* StateName(IndexState s) {
    switch (s) {
        case IndexState::Missing: return "missing";
        case IndexState::Old: return "old index";
        case IndexState::Pass1: return "pass-1 result";
        case IndexState::Final: return "final index";
        default: return "other bytes";
    }
}

// The error log after a broken-off run and a complete one: it ends with all
// the entries of the complete run. After a kill, what comes before them is
// what the broken-off run had written: a prefix of a whole run's log (its
// last entry perhaps cut); after a failure it may hold the failure's entry.
inline bool ErrorLogAfterRerun(const Bytes& got, const Bytes& whole, bool killed) {
    if (got == whole) return true;
    size_t header = whole.find("\r\n");
    if (header == std::string::npos) return killed ? got.empty() || whole.starts_with(got) : true;
    Bytes body = whole.substr(header + 2);
    if (got.size() < body.size() || !got.ends_with(body)) return false;
    Bytes before = got.substr(0, got.size() - body.size());
    // (A kill right after the log was created leaves it empty: the entries
    // of the next run then stand without the heading line.)
    return !killed || whole.starts_with(before);
}

// After a broken-off run and an uninterrupted one started afterwards: the
// board holds exactly what one uninterrupted run leaves (what a second run
// leaves when the broken-off run had already put the final index in place).
inline void ExpectCompletedBoard(const fs::path& board, const VexlorRefs& refs, IndexState before,
                                 bool killed = true) {
    Snapshot got = TakeSnapshot(board);
    Snapshot want = refs.Board;
    bool second = before == IndexState::Final;
    want[IndexPath] = second ? refs.Final2 : refs.Final;
    want["VEXLOR.LOG"] = second ? refs.Log2 : refs.Log1;
    Bytes err = got.count("MSGERR.LOG") ? got["MSGERR.LOG"] : Bytes();
    got.erase("MSGERR.LOG");
    EXPECT_EQ(Differences(got, want), "none");
    EXPECT_TRUE(ErrorLogAfterRerun(err, refs.Err1, killed))
        << "MSGERR.LOG of " << err.size() << " bytes, beginning \"" << err.substr(0, 240)
        << "\"; a whole run's log begins \"" << refs.Err1.substr(0, 240) << "\"";
}

}  // namespace rel
