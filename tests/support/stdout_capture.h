// Standard output caught in-process: what the program writes to handle 1
// through the host-call table goes into a text instead, every other handle
// to the host. One sink at a time (the host table is one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host.h"

inline std::string* StdoutSink = nullptr;

// From now on handle 1's writes are appended to `sink`, emptied first.
inline void CaptureStdout(std::string& sink) {
    sink.clear();
    StdoutSink = &sink;
    DosHost.Write = [](int h, const void* b, size_t n) -> int64_t {
        if (h != 1) return DosHostDefault.Write(h, b, n);
        StdoutSink->append(static_cast<const char*>(b), n);
        return int64_t(n);
    };
}
