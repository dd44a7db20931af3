// The run-time heap: first fit over paragraphs, free space joined again,
// the two sizes, and blocks that are addressable like screen memory.
#include <gtest/gtest.h>

#include "platform/heap/heap.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"

namespace {

TEST(PcHeap, BlocksArePackedParagraphsTakenFirstFit) {
    HeapSetSize(0x1000);
    EXPECT_EQ(HeapMemAvail(), 0x1000u);
    FarPtr a = HeapAlloc(1);
    FarPtr b = HeapAlloc(17);
    FarPtr c = HeapAlloc(0);
    EXPECT_EQ(a.Offset, 0);
    EXPECT_EQ(b.Segment, a.Segment + 1);
    EXPECT_EQ(c.Segment, b.Segment + 2);  // 17 bytes take two paragraphs
    EXPECT_EQ(HeapMemAvail(), 0x1000u - 4 * 16);
    // The freed first block is found first by a request that fits it.
    HeapFree(a, 1);
    EXPECT_EQ(HeapMaxAvail(), 0x1000u - 4 * 16);
    EXPECT_EQ(HeapMemAvail(), 0x1000u - 3 * 16);
    EXPECT_EQ(HeapAlloc(16).Segment, a.Segment);
}

TEST(PcHeap, FreedNeighboursJoinIntoOneBlock) {
    HeapSetSize(0x3000);
    FarPtr a = HeapAlloc(0x1000);
    FarPtr b = HeapAlloc(0x1000);
    FarPtr c = HeapAlloc(0x1000);
    EXPECT_EQ(HeapMaxAvail(), 0u);
    EXPECT_TRUE(IsNullPtr(HeapAlloc(1)));
    HeapFree(a, 0x1000);
    HeapFree(c, 0x1000);
    EXPECT_EQ(HeapMaxAvail(), 0x1000u);
    EXPECT_EQ(HeapMemAvail(), 0x2000u);
    EXPECT_TRUE(IsNullPtr(HeapAlloc(0x1001)));
    HeapFree(b, 0x1000);
    EXPECT_EQ(HeapMaxAvail(), 0x3000u);
    EXPECT_EQ(HeapAlloc(0x3000).Segment, a.Segment);
}

TEST(PcHeap, SizeIsWholeParagraphsOfConventionalMemory) {
    HeapSetSize(100);
    EXPECT_EQ(HeapMemAvail(), 96u);
    HeapSetSize(0);
    EXPECT_EQ(HeapMaxAvail(), 0u);
    EXPECT_TRUE(IsNullPtr(HeapAlloc(1)));
    HeapSetSize(0x200000);  // more than there is below 640 KB
    EXPECT_EQ(HeapMaxAvail(), 0x90000u);
    FarPtr all = HeapAlloc(0x90000);
    EXPECT_EQ(all.Segment, 0x1000);
    EXPECT_EQ(HeapMemAvail(), 0u);

    // A block is ordinary memory of the emulated PC.
    HeapSetSize(HeapDefaultSize);
    FarPtr p = HeapAlloc(4);
    PcPointer(p)[3] = 0x5A;
    EXPECT_EQ(PeekByte(p.Segment, 3), 0x5A);
}

TEST(PcHeap, PowerUpEmptiesTheHeap) {
    HeapSetSize(64);
    HeapAlloc(64);
    PcReset(HostProfile);
    EXPECT_EQ(HeapMemAvail(), HeapDefaultSize);
    EXPECT_EQ(HeapMaxAvail(), HeapDefaultSize);
}

TEST(PcHeapDeathTest, ReleasingABlockTwiceStopsRatherThanHandingItOutAgain) {
    HeapSetSize(0x1000);
    FarPtr a = HeapAlloc(32);
    HeapFree(a, 32);
    EXPECT_DEATH(HeapFree(a, 32), "not an allocated block");
    EXPECT_DEATH(HeapFree(FarPtr{0, 0x0100}, 16), "not an allocated block");
}

}  // namespace
