#pragma once

#include "platform/selectioncapture.h" // TextRecognizer

#include <QString>

#include <functional>

class ClipboardAccess;
class KeyInjection;

// What the run panels use of the desktop: the clipboard, the keys typed into the front
// application ("Copy & Paste response"), the reading of a dropped image's text, and the messages
// for the user that show outside our windows (a title and a body). The shell
// fills it in with the desktop's own and hands it to every run panel it makes; it outlives the
// panels. Tests hand in stand-ins.
struct PanelDesktop
{
    ClipboardAccess& clipboard;
    KeyInjection& keys;
    TextRecognizer recognize;
    std::function<void(const QString& title, const QString& body)> tell;
};
