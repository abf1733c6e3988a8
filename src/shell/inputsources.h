#pragma once

class ClickChordGrab;
class GlobalInput;
class KeyPoster;
class RawInputMonitor;

// Feeds what the raw input monitor sees into the shell's view of the user's input, and keeps
// the monitor deaf while Quorvelin posts keys of its own.
void connectRawInput(RawInputMonitor& monitor, GlobalInput& input, KeyPoster& keys);

// Takes the Ctrl+Shift click from the desktop while the shell wants it, and hands its clicks in.
void connectClickGrab(ClickChordGrab& grab, GlobalInput& input);
