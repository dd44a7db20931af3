// Bytes the terminal mirror sends for typical screen changes, and the time
// one refresh takes. Run by tools/bench-terminal; prints "name value" lines.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/machine/bios_data.h"
#include "platform/machine/memory.h"
#include "platform/machine/pc.h"
#include "platform/machine/profile.h"
#include "platform/machine/video.h"
#include "platform/terminal/mirror.h"

namespace {

int ReadEnd = -1;

// Reads until the pipe is empty. The write end stays open in this process, so the loop ends when
// the non-blocking read returns -1, not at an end of file.
size_t Drain() {
    size_t total = 0;
    char buf[65536];
    ssize_t n;
    while ((n = read(ReadEnd, buf, sizeof buf)) > 0) total += size_t(n);
    return total;
}

// The count belongs to this refresh alone only if the pipe was empty before the call.
size_t Refresh() {
    TerminalRefresh();
    return Drain();
}

// Each cell is a character byte followed by its attribute: row 12, column 40 gives offsets 2000
// and 2001. Nothing clips at column 79, so longer text runs on into the next row.
void Put(int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto off = uint16_t((row * 80 + col + int(i)) * 2);
        PokeByte(VideoSegment(), off, uint8_t(text[i]));
        PokeByte(VideoSegment(), uint16_t(off + 1), attr);
    }
}

void Cursor(int row, int col, bool visible) {
    PokeByte(BiosDataSegment, BdaCursorPos, uint8_t(col));
    PokeByte(BiosDataSegment, BdaCursorPos + 1, uint8_t(row));
    // Bit 5 of the high byte (0x20) hides the cursor; the scan lines stay 6 to 7.
    PokeWord(BiosDataSegment, BdaCursorShape, visible ? 0x0607 : 0x2607);
}

}  // namespace

int main() {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    ReadEnd = fds[0];
    fcntl(ReadEnd, F_SETFL, O_NONBLOCK);
    // Nothing reads while a refresh writes, so its output has to fit in the pipe.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    PcReset(HostProfile);
    TerminalAttachForTests(fds[1], TerminalCaps{});

    Cursor(22, 0, false);
    std::printf("blank_screen_bytes %zu\n", Refresh());
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) Put(r, c, std::string(1, char('A' + (r + c) % 26)), uint8_t(0x10 * (r % 8) + c % 16));
    std::printf("full_screen_bytes %zu\n", Refresh());
    Put(12, 40, "7", 0x1F);
    std::printf("one_cell_bytes %zu\n", Refresh());
    Cursor(5, 5, true);
    // Sends the cursor change uncounted, so the next figure covers the cell alone.
    Refresh();
    Put(12, 40, "8", 0x1F);
    std::printf("one_cell_visible_cursor_bytes %zu\n", Refresh());
    Cursor(22, 0, false);
    Refresh();
    Put(7, 10, "12345", 0x07);
    Refresh();
    // Column 14 holds the "5" of "12345", so one digit changes.
    Put(7, 14, "6", 0x07);
    std::printf("counter_step_bytes %zu\n", Refresh());

    // The cost of one refresh: unchanged screen, and one counter step.
    const int rounds = 20000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) TerminalRefresh();
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Always five digits, 10000 to 29999 here; a carry such as 10009 to 10010 changes more
        // than one cell.
        Put(7, 10, std::to_string(10000 + i % 90000), 0x07);
        TerminalRefresh();
        // Keeps the pipe from filling up; these reads count in the measured time.
        if (i % 64 == 0) Drain();
    }
    auto t2 = std::chrono::steady_clock::now();
    Drain();
    auto us = [&](auto d) { return std::chrono::duration<double, std::micro>(d).count() / rounds; };
    std::printf("refresh_unchanged_us %.2f\n", us(t1 - t0));
    std::printf("refresh_counter_step_us %.2f\n", us(t2 - t1));
    auto t3 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds * 50; ++i) TerminalVideoWritten();
    auto t4 = std::chrono::steady_clock::now();
    std::printf("video_written_check_ns %.1f\n",
                std::chrono::duration<double, std::nano>(t4 - t3).count() / (rounds * 50.0));
    TerminalStop();
    Drain();
    return 0;
}
