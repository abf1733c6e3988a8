#pragma once

class GlobalInput;
class KeyPoster;
class RawInputMonitor;

// Feeds what the raw input monitor sees into the shell's view of the user's input, and keeps
// the monitor deaf while Quorvelin posts keys of its own.
void connectRawInput(RawInputMonitor& monitor, GlobalInput& input, KeyPoster& keys);
