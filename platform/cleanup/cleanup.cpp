// The tables of cleanup steps, fixed in size: registering never allocates,
// and the fatal-signal run reads them with nothing but atomic loads.
#include "platform/cleanup/cleanup.h"

#include <atomic>

namespace {

constexpr int MaxSteps = 8;

struct StepTable {
    CleanupStep Steps[MaxSteps] = {};
    // A step is in place before the count that shows it: a handler that
    // interrupts a registration sees the table as before or as after.
    std::atomic<int> Count{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "the count is read in signal handlers");

StepTable FatalSignalSteps;
StepTable ExitSteps;

bool Register(StepTable& table, CleanupStep step) {
    int count = table.Count.load();
    for (int i = 0; i < count; ++i)
        if (table.Steps[i] == step) return true;
    if (count == MaxSteps) return false;
    table.Steps[count] = step;
    table.Count.store(count + 1);
    return true;
}

void Run(const StepTable& table) {
    int count = table.Count.load();
    for (int i = 0; i < count; ++i) table.Steps[i]();
}

}  // namespace

bool CleanupAtFatalSignal(CleanupStep step) { return Register(FatalSignalSteps, step); }
void CleanupRunFatalSignal() { Run(FatalSignalSteps); }
bool CleanupAtExit(CleanupStep step) { return Register(ExitSteps, step); }
void CleanupRunExit() { Run(ExitSteps); }
