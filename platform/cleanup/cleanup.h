// Tidying up as the program ends, without the one who ends it knowing what
// there is to tidy: a unit that leaves something behind registers a step,
// and each way out runs the steps of its kind. The tables are fixed, so
// that registering never allocates and running is safe in a signal handler.
#pragma once

using CleanupStep = void (*)();

// Steps a fatal signal's handler runs before the program dies, in the order
// registered; each must be async-signal-safe. Registered while no handler
// runs. A step registered again is kept once; false when the table is full.
bool CleanupAtFatalSignal(CleanupStep step);
void CleanupRunFatalSignal();  // async-signal-safe

// Steps every way out through the DOS exit runs before its last words go to
// standard error: what the program took from the host goes back (the
// terminal's modes). Not for a signal handler.
bool CleanupAtExit(CleanupStep step);
void CleanupRunExit();
