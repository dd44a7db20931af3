// Each replacement of the index is durable in the right order: the work file
// written, synced and closed before it is renamed over MESSAGES.PTR, and the
// folder synced after the rename. A missing or misplaced sync leaves every
// other test green, since only a power failure shows it.
#include <gtest/gtest.h>

#include "tests/support/host_log.h"
#include "tests/vexlor_run/run_fixture.h"

namespace {

using ReplaceOrderTest = CopyingRunTest;

TEST_P(ReplaceOrderTest, BothPassesSyncTheWorkFileBeforeTheRenameAndTheFolderAfterIt) {
    std::vector<Msg> msgs(250, Msg{1, "01 Jan 90"});
    for (size_t i = 0; i < msgs.size(); i += 2) msgs[i].Date = "06 Jul 90";
    Board(VexlorTest::Settings({{30, 30, 0, 10}}), MakeIndex(msgs));
    hostlog::Start();
    // The log starts from the host's own calls: the kernel's copy is
    // refused again where the run is to read and write.
    if (GetParam() == Copying::ReadAndWrite) CopyBy(Copying::ReadAndWrite);
    WholeRun();
    DosHost = DosHostDefault;
    EXPECT_TRUE(hostlog::ReplacedDurably("MESSAGES.$$$", "MESSAGES.PTR", "MSGS"));
    EXPECT_TRUE(hostlog::ReplacedDurably("MESSAGES.$$1", "MESSAGES.PTR", "MSGS"));
}

INSTANTIATE_FOR_BOTH_WAYS_OF_COPYING(ReplaceOrderTest);

}  // namespace
