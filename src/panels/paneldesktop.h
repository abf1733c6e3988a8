#pragma once

#include "platform/selectioncapture.h" // TextRecognizer

class ClipboardAccess;
class KeyInjection;

// What the run panels use of the desktop: the clipboard, the keys typed into the front
// application ("Copy & Paste response"), and the reading of a dropped image's text. The shell
// fills it in with the desktop's own and hands it to every run panel it makes; it outlives the
// panels. Tests hand in stand-ins.
struct PanelDesktop
{
    ClipboardAccess& clipboard;
    KeyInjection& keys;
    TextRecognizer recognize;
};
