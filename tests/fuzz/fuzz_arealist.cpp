// The editor's area-list and settings loaders on any "MSGINFO.SYS" of 1 to
// 200 whole records (with a part record behind them) and a settings file of
// as many records: the ring holds every record in file order both ways, and
// the tables hold what the settings file says.
#include "platform/heap/heap.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "tests/fuzz/fuzz_support.h"
#include "vexset/vexset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        fuzz::EnterScratchFolder();
        PcReset(HostProfile);
    }
    HeapSetSize(HeapDefaultSize);
    fuzz::Input in{data, size, 0};
    size_t count = 1 + fuzz::TakeByte(in) % MaxAreas;
    uint8_t options = fuzz::TakeByte(in);
    fuzz::Filler fill{size};
    std::string areas(count * AreaInfoSize + options % AreaInfoSize, '\0');
    for (char& c : areas) c = char(fuzz::InputEmpty(in) ? fuzz::NextFill(fill) : fuzz::TakeByte(in));
    fuzz::PutFile(AreaFileName, areas.data(), areas.size());
    std::string settings(count * AreaSettingsSize, '\0');
    for (char& c : settings) c = char(fuzz::NextFill(fill));
    bool withSettings = options & 0x80;
    if (withSettings)
        fuzz::PutFile(SettingsFileName, settings.data(), settings.size());
    else
        unlink(SettingsFileName);

    LoadAreaList();
    FUZZ_CHECK(Editor.AreaCount == count, "an area count other than the whole records");
    AreaListFirst(Editor.Areas);
    uint16_t first = Editor.Areas.Current;
    for (size_t n = 1; n <= count; ++n) {
        AreaInfo info;
        AreaListGet(Editor.Areas, info);
        FUZZ_CHECK(std::memcmp(info.Bytes, areas.data() + (n - 1) * AreaInfoSize, AreaInfoSize) == 0,
                   "the ring does not hold the records in file order");
        FUZZ_CHECK(AreaName(info).size() <= size_t(AreaInfoSize - 4), "a name longer than its record");
        AreaListNext(Editor.Areas);
    }
    FUZZ_CHECK(Editor.Areas.Current == first, "next from the last area is not the first");
    for (size_t n = count; n >= 1; --n) {
        AreaListPrev(Editor.Areas);
        AreaInfo info;
        AreaListGet(Editor.Areas, info);
        FUZZ_CHECK(std::memcmp(info.Bytes, areas.data() + (n - 1) * AreaInfoSize, AreaInfoSize) == 0,
                   "the ring backwards is not the file backwards");
    }

    // Without a settings file of as many records the editor asks for
    // defaults at the keyboard, which a fuzz run has not.
    if (!withSettings) return 0;
    LoadSettings();
    for (size_t n = 1; n <= count; ++n) {
        AreaSettings s = DecodeAreaSettings(reinterpret_cast<const uint8_t*>(settings.data()) + (n - 1) * 7);
        FUZZ_CHECK(Editor.DayLimitTable[n].PublicDays == s.PublicDays && Editor.DayLimitTable[n].PrivateDays == s.PrivateDays,
                   "day limits misread");
        FUZZ_CHECK(Editor.ReceivedFlagTable[n] == s.DeleteReceivedPrivate, "received flag not kept as stored");
        FUZZ_CHECK(GetMaxMessages(uint8_t(n)) == s.MaxMessages, "maximum misread");
    }
    return 0;
}
