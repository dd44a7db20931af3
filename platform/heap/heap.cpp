// The run-time heap: first fit over paragraphs of conventional memory. The
// free list is kept outside the emulated memory, so that a stray write into
// a block can never break the heap itself.
#include "platform/heap/heap.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/machine/pc.h"

namespace {

constexpr uint32_t HeapFirstSegment = 0x1000;
constexpr uint32_t HeapEndSegment = 0xA000;  // conventional memory ends at 640 KB

struct FreeRun {
    uint32_t Start;  // first paragraph (segment)
    uint32_t Length; // paragraphs
};

// The heap's state across calls, set before any unit's start-up runs
// (constant-initialised), so that one may set the heap up from its own.
struct HeapState {
    std::vector<FreeRun> FreeList;
    bool Ready = false;
    uint32_t HeapEnd = HeapFirstSegment;
};
constinit HeapState H;

uint32_t Paragraphs(uint32_t bytes) {
    uint32_t paras = bytes / 16 + (bytes % 16 ? 1 : 0);
    return paras ? paras : 1;  // even an empty block has an address of its own
}

void EnsureReady() {
    if (!H.Ready) HeapSetSize(HeapDefaultSize);
}

void MachinePoweredUp() { HeapSetSize(HeapDefaultSize); }

// The heap lives in the machine's memory: a power-up empties it. The
// machine is told so rather than knowing of the heap.
[[maybe_unused]] const bool ToldOfPowerUp = (PcOnPowerUp(MachinePoweredUp), true);

[[noreturn]] void BadFree(FarPtr block, uint32_t bytes) {
    std::fprintf(stderr, "heap: release of %04X:%04X (%u bytes) that is not an allocated block\n", block.Segment,
                 block.Offset, unsigned(bytes));
    std::abort();
}

}  // namespace

void HeapSetSize(uint32_t bytes) {
    uint32_t paras = bytes / 16;
    if (paras > HeapEndSegment - HeapFirstSegment) paras = HeapEndSegment - HeapFirstSegment;
    H.FreeList.clear();
    if (paras) H.FreeList.push_back({HeapFirstSegment, paras});
    H.HeapEnd = HeapFirstSegment + paras;
    H.Ready = true;
}

FarPtr HeapAlloc(uint32_t bytes) {
    EnsureReady();
    uint32_t paras = Paragraphs(bytes);
    std::vector<FreeRun>& list = H.FreeList;
    for (size_t i = 0; i < list.size(); i++) {
        FreeRun& run = list[i];
        if (run.Length < paras) continue;
        FarPtr block{0, uint16_t(run.Start)};
        run.Start += paras;
        run.Length -= paras;
        if (run.Length == 0) list.erase(list.begin() + long(i));
        return block;
    }
    return {0, 0};
}

void HeapFree(FarPtr block, uint32_t bytes) {
    EnsureReady();
    if (IsNullPtr(block)) return;
    uint32_t start = block.Segment;
    uint32_t paras = Paragraphs(bytes);
    if (block.Offset != 0 || start < HeapFirstSegment || start + paras > H.HeapEnd) BadFree(block, bytes);
    std::vector<FreeRun>& list = H.FreeList;
    size_t i = 0;
    while (i < list.size() && list[i].Start < start) i++;
    // Overlap with free space means the block was released twice or with a wrong size.
    if (i > 0 && list[i - 1].Start + list[i - 1].Length > start) BadFree(block, bytes);
    if (i < list.size() && start + paras > list[i].Start) BadFree(block, bytes);
    bool joinsBefore = i > 0 && list[i - 1].Start + list[i - 1].Length == start;
    bool joinsAfter = i < list.size() && start + paras == list[i].Start;
    if (joinsBefore && joinsAfter) {
        list[i - 1].Length += paras + list[i].Length;
        list.erase(list.begin() + long(i));
    } else if (joinsBefore) {
        list[i - 1].Length += paras;
    } else if (joinsAfter) {
        list[i].Start = start;
        list[i].Length += paras;
    } else {
        list.insert(list.begin() + long(i), FreeRun{start, paras});
    }
}

uint32_t HeapMaxAvail() {
    EnsureReady();
    uint32_t best = 0;
    for (const FreeRun& run : H.FreeList)
        if (run.Length > best) best = run.Length;
    return best * 16;
}

uint32_t HeapMemAvail() {
    EnsureReady();
    uint32_t total = 0;
    for (const FreeRun& run : H.FreeList) total += run.Length;
    return total * 16;
}
