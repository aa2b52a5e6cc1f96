#pragma once

// For the start-up benchmark: with QUORAX_QUIT_AT_FIRST_FRAME set, the program quits as soon
// as the panel has been painted for the first time, and first prints on standard output
// "first-frame <ns>": the CLOCK_MONOTONIC time at which that frame was done.

inline constexpr char kQuitAtFirstFrameVar[] = "QUORAX_QUIT_AT_FIRST_FRAME";

// Call once the application object exists; does nothing unless the variable is set.
void quitAtFirstFrameIfAsked();

// The same for the widget of this object name, unasked: the start-up benchmark's bare window
// reports its first frame in the same words. objectName must outlive the application.
void quitAtFirstPaintOf(const char* objectName);
