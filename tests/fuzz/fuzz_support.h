// Shared by the fuzz targets: a folder of their own to work in, host file
// writing that bypasses the code under test, a small generator for the
// bytes a target does not take from its input, and a check that stops the
// fuzzer with a message when an invariant breaks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// For a target's own bookkeeping (building its input, working out what the
// code under test must do): tracing it would slow the run and give the
// fuzzer coverage of the target rather than of the code.
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

namespace fuzz {

// The targets work in a fresh folder (under /dev/shm when there is one).
inline void EnterScratchFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/vexfuzz.XXXXXX";
    static std::string folder;
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::perror("vexfuzz: scratch folder");
        std::abort();
    }
    folder = pattern;
    std::atexit([] { std::system(("rm -rf '" + folder + "'").c_str()); });
}

inline void PutFile(const char* name, const void* bytes, size_t size) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) std::abort();
        p += n;
        size -= size_t(n);
    }
    close(fd);
}

inline std::string GetFile(const char* name) {
    std::string bytes;
    int fd = open(name, O_RDONLY);
    if (fd < 0) return bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(n));
    close(fd);
    return bytes;
}

// splitmix64: filler bytes that differ from record to record.
struct Filler {
    uint64_t State;
};

inline uint8_t NextFill(Filler& f) {
    uint64_t z = (f.State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint8_t(z ^ (z >> 31));
}

// Filler eight bytes at a time: a whole index of it is made for every input.
FUZZ_UNTRACED inline void FillBytes(Filler& f, char* out, size_t size) {
    for (size_t at = 0; at < size;) {
        uint64_t z = (f.State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int k = 0; k < 8 && at < size; ++k, z >>= 8) out[at++] = char(z);
    }
}

// Input bytes taken one by one; zeros once they run out.
struct Input {
    const uint8_t* Data;
    size_t Size;
    size_t At;
};

inline bool InputEmpty(const Input& in) { return in.At >= in.Size; }
inline uint8_t TakeByte(Input& in) { return in.At < in.Size ? in.Data[in.At++] : 0; }

}  // namespace fuzz

// An invariant that must hold: the fuzzer stops here and keeps the input.
#define FUZZ_CHECK(condition, message)                                                       \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "invariant broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, \
                         message, #condition);                                               \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
