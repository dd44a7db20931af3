// The board's areas from "MSGINFO.SYS" in a ring of heap nodes, walked by
// the browser in step with the area number.
#include <cstring>

#include "platform/dos.h"
#include "platform/heap.h"
#include "vexset/vexset.h"

AreaList Areas = {{0, 0}, {0, 0}};
uint8_t AreaCount = 0;

namespace {

// Nodes live in the emulated heap; they are copied in and out whole.
AreaNode ReadNode(FarPtr at) {
    AreaNode node;
    std::memcpy(&node, PcPointer(at), sizeof node);
    return node;
}

void WriteNode(FarPtr at, const AreaNode& node) { std::memcpy(PcPointer(at), &node, sizeof node); }

FarPtr NewNode() {
    FarPtr p = HeapAlloc(sizeof(AreaNode));
    if (IsNullPtr(p)) RunTimeError(DosHeapOverflow, "area list");
    return p;
}

bool SamePtr(FarPtr a, FarPtr b) { return a.Segment == b.Segment && a.Offset == b.Offset; }

FarPtr NextOf(FarPtr p) { return ReadNode(p).Next; }
FarPtr PrevOf(FarPtr p) { return ReadNode(p).Prev; }

}  // namespace

std::string AreaName(const AreaInfo& info) {
    // The length byte can claim more than the record holds.
    size_t length = info.Bytes[AreaInfoNameOffset];
    if (length > AreaInfoSize - AreaInfoNameOffset - 1) length = AreaInfoSize - AreaInfoNameOffset - 1;
    return std::string(reinterpret_cast<const char*>(info.Bytes + AreaInfoNameOffset + 1), length);
}

void AreaListInit(AreaList& list) {
    list.Head = NewNode();
    AreaNode head{};
    head.Prev = list.Head;
    head.Next = list.Head;
    WriteNode(list.Head, head);
    list.Current = list.Head;
}

void AreaListAppend(AreaList& list, const AreaInfo& info) {
    FarPtr fresh = NewNode();
    AreaNode current = ReadNode(list.Current);
    FarPtr after = current.Next;

    AreaNode node;
    node.Info = info;
    node.Prev = list.Current;
    node.Next = after;
    WriteNode(fresh, node);

    current.Next = fresh;
    WriteNode(list.Current, current);
    AreaNode following = ReadNode(after);  // the head again when appending at the end
    following.Prev = fresh;
    WriteNode(after, following);

    list.Current = fresh;
}

void AreaListFirst(AreaList& list) { list.Current = NextOf(list.Head); }

void AreaListLast(AreaList& list) { list.Current = PrevOf(list.Head); }

void AreaListNext(AreaList& list) {
    list.Current = NextOf(list.Current);
    if (SamePtr(list.Current, list.Head)) list.Current = NextOf(list.Head);
}

void AreaListPrev(AreaList& list) {
    list.Current = PrevOf(list.Current);
    if (SamePtr(list.Current, list.Head)) list.Current = PrevOf(list.Head);
}

void AreaListGet(const AreaList& list, AreaInfo& info) { info = ReadNode(list.Current).Info; }

void LoadAreaList() {
    AreaListInit(Areas);
    RecordFile file;
    if (RecordOpenRead(file, AreaFileName, AreaInfoSize) != DosOk) FatalMessage("Couldn't find MSGINFO.SYS!!", 5);

    uint64_t records = 0;
    DosCheck(RecordFileSize(file, records), AreaFileName);
    // The tables hold MaxAreas areas and the count is 8 bits wide, so a
    // larger file is refused rather than cut; with no area the browser
    // would have nothing to show.
    if (records > uint32_t(MaxAreas) || records == 0) {
        RecordClose(file);
        FatalMessage(records == 0 ? "No areas in MSGINFO.SYS!!" : "Too many areas in MSGINFO.SYS!!", 5);
    }
    AreaCount = uint8_t(records);

    for (uint8_t n = 1; n <= AreaCount; ++n) {
        AreaInfo info;
        DosCheck(RecordRead(file, info.Bytes, 1, nullptr), AreaFileName);
        AreaListAppend(Areas, info);
    }
    DosCheck(RecordClose(file), AreaFileName);
}
