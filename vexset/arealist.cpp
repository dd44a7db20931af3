// The board's areas from "MSGINFO.SYS" in a ring of nodes, walked by
// the browser in step with the area number.
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_hints.h"
#include "platform/dos/dos_records.h"
#include "platform/heap/heap.h"
#include "vexset/vexset.h"


namespace {

uint16_t NewNode(AreaList& list, const AreaNode& node) {
    FarPtr block = HeapAlloc(AreaNodeHeapBytes);
    if (IsNullPtr(block)) RunTimeError(DosHeapOverflow, "area list");
    list.Nodes.push_back(node);
    list.Nodes.back().Block = block;
    return uint16_t(list.Nodes.size() - 1);
}

}  // namespace

std::string AreaName(const AreaInfo& info) {
    // The length byte can claim more than the record holds.
    size_t length = info.Bytes[AreaInfoNameOffset];
    if (length > AreaInfoSize - AreaInfoNameOffset - 1) length = AreaInfoSize - AreaInfoNameOffset - 1;
    return std::string(reinterpret_cast<const char*>(info.Bytes + AreaInfoNameOffset + 1), length);
}

void AreaListInit(AreaList& list) {
    list.Nodes.clear();
    list.Head = NewNode(list, AreaNode{});
    list.Nodes[list.Head].Prev = list.Head;
    list.Nodes[list.Head].Next = list.Head;
    list.Current = list.Head;
}

void AreaListAppend(AreaList& list, const AreaInfo& info) {
    uint16_t after = list.Nodes[list.Current].Next;
    uint16_t fresh = NewNode(list, AreaNode{info, list.Current, after, {0, 0}});
    list.Nodes[list.Current].Next = fresh;
    list.Nodes[after].Prev = fresh;  // the head again when appending at the end
    list.Current = fresh;
}

void AreaListFirst(AreaList& list) { list.Current = list.Nodes[list.Head].Next; }

void AreaListLast(AreaList& list) { list.Current = list.Nodes[list.Head].Prev; }

void AreaListNext(AreaList& list) {
    list.Current = list.Nodes[list.Current].Next;
    if (list.Current == list.Head) list.Current = list.Nodes[list.Head].Next;
}

void AreaListPrev(AreaList& list) {
    list.Current = list.Nodes[list.Current].Prev;
    if (list.Current == list.Head) list.Current = list.Nodes[list.Head].Prev;
}

void AreaListGet(const AreaList& list, AreaInfo& info) { info = list.Nodes[list.Current].Info; }

void LoadAreaList() {
    AreaListInit(Editor.Areas);
    RecordFile file;
    uint16_t opened = RecordOpenRead(file, AreaFileName, AreaInfoSize);
    if (opened != DosOk) {
        // A link the link rule refuses is no missing file: its names would
        // come from a file that is not the board's.
        if (DosRefusedLink()) DosRefusedLinkError(AreaFileName);
        std::string where = DosCurrentFolder();
        std::string there = DosWhatIsThere(AreaFileName, opened);
        FatalMessage("Couldn't find MSGINFO.SYS!!", 5,
                     there.empty() ? "vexset: no MSGINFO.SYS in " + where + ". Run vexset in the board's folder, where "
                                                                            "the board keeps MSGINFO.SYS."
                                   : "vexset: MSGINFO.SYS in " + where + " " + there + ".");
    }

    uint64_t records = 0;
    DosCheck(RecordFileSize(file, records), AreaFileName);
    // The tables hold MaxAreas areas and the count is 8 bits wide, so a
    // larger file is refused rather than cut; with no area the browser
    // would have nothing to show.
    if (records > uint32_t(MaxAreas) || records == 0) {
        RecordClose(file);
        FatalMessage(records == 0 ? "No areas in MSGINFO.SYS!!" : "Too many areas in MSGINFO.SYS!!", 5,
                     "vexset: MSGINFO.SYS in " + DosCurrentFolder() + " holds " + std::to_string(records) +
                         " areas; vexset takes 1 to " + std::to_string(MaxAreas) + ".");
    }
    Editor.AreaCount = uint8_t(records);

    for (uint8_t n = 1; n <= Editor.AreaCount; ++n) {
        AreaInfo info;
        DosCheck(RecordRead(file, info.Bytes, 1, nullptr), AreaFileName);
        AreaListAppend(Editor.Areas, info);
    }
    DosCheck(RecordClose(file), AreaFileName);
}
