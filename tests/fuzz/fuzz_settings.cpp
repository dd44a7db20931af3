// The deletion program's settings loader on any "VEXLOR11.CFG": as many
// areas as whole records (at most 200), every table entry of an area as
// its record says, nothing beyond the areas, and a listing of every area.
#include "tests/fuzz/fuzz_support.h"
#include "vexlor/vexlor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnterScratchFolder();
    fuzz::PutFile("VEXLOR11.CFG", data, size);
    LoadSettings();

    size_t records = size / AreaSettingsSize;
    size_t areas = records > size_t(MaxAreas) ? size_t(MaxAreas) : records;
    FUZZ_CHECK(Deletion.AreaCount == areas, "an area count other than the whole records (at most 200)");
    FUZZ_CHECK(Deletion.MaxMessages.size() == areas + 1 && Deletion.LiveCount.size() == areas + 1, "tables of the wrong size");
    for (size_t n = 1; n <= size_t(MaxAreas); ++n) {
        if (n > areas) {
            FUZZ_CHECK(Deletion.PublicDays[n] == 0 && Deletion.PrivateDays[n] == 0 && !Deletion.DeleteReceivedPrivate[n],
                       "settings left behind the last area");
            continue;
        }
        AreaSettings s = DecodeAreaSettings(data + (n - 1) * AreaSettingsSize);
        FUZZ_CHECK(Deletion.PublicDays[n] == s.PublicDays && Deletion.PrivateDays[n] == s.PrivateDays, "day limits misread");
        FUZZ_CHECK(Deletion.DeleteReceivedPrivate[n] == (s.DeleteReceivedPrivate != 0), "received rule misread");
        FUZZ_CHECK(Deletion.MaxMessages[n] == s.MaxMessages && Deletion.LiveCount[n] == 0, "maximum misread");
    }
    FUZZ_CHECK(SettingsListing().size() == areas + 3, "a listing without a line per area");
    return 0;
}
