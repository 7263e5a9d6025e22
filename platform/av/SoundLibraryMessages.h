// ALSA and JACK write their own messages straight to the terminal while PortAudio looks for devices:
// on a machine without a sound card some seventy lines that bury the log's warnings. They go to the
// debug level instead (ZAVREL_DEBUG=1 shows them).
#pragma once

namespace zavrel::av {

// Points ALSA's and JACK's message functions at the debug log. Call once PortAudio is loaded (which
// brings both libraries in) and before it first looks for devices; a library that is not in the
// process is left alone. Safe to call more than once.
void routeSoundLibraryMessagesToDebugLog();

} // namespace zavrel::av
