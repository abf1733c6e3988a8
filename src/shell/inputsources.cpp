/*
 * Wires the platform input sources into GlobalInput. connectRawInput forwards the monitor's
 * signals, translating its modifier keys to GlobalInput's enum. It pushes the watched edges to the
 * monitor now and on every change, mutes the monitor while keys are being posted, and installs the
 * monitor as the modifier query when it is available. connectClickGrab grabs or releases the
 * Ctrl+Shift click as the wish changes and records the outcome.
 */
#include "shell/inputsources.h"

#include "platform/clickchordgrab.h"
#include "platform/keyposter.h"
#include "platform/rawinputmonitor.h"
#include "shell/globalinput.h"

namespace {

GlobalInput::Modifier modifierOf(RawInputMonitor::ModifierKey key)
{
    switch (key) {
    case RawInputMonitor::ModifierKey::leftControl:
        return GlobalInput::Modifier::leftControl;
    case RawInputMonitor::ModifierKey::rightControl:
        return GlobalInput::Modifier::rightControl;
    case RawInputMonitor::ModifierKey::leftAlt:
        return GlobalInput::Modifier::leftAlt;
    case RawInputMonitor::ModifierKey::rightAlt:
        return GlobalInput::Modifier::rightAlt;
    case RawInputMonitor::ModifierKey::leftSuper:
        return GlobalInput::Modifier::leftSuper;
    case RawInputMonitor::ModifierKey::rightSuper:
        return GlobalInput::Modifier::rightSuper;
    case RawInputMonitor::ModifierKey::leftShift:
        return GlobalInput::Modifier::leftShift;
    case RawInputMonitor::ModifierKey::rightShift:
        return GlobalInput::Modifier::rightShift;
    }
    // Reached only for a value outside the listed enumerators; it gives the function a result
    // after the switch.
    return GlobalInput::Modifier::leftShift;
}

} // namespace

void connectRawInput(RawInputMonitor& monitor, GlobalInput& input, KeyPoster& keys)
{
    QObject::connect(&monitor, &RawInputMonitor::modifierPressed, &input,
                     [&input](RawInputMonitor::ModifierKey key) { input.feedModifierPressed(modifierOf(key)); });
    QObject::connect(&monitor, &RawInputMonitor::modifierReleased, &input,
                     [&input](RawInputMonitor::ModifierKey key) { input.feedModifierReleased(modifierOf(key)); });
    QObject::connect(&monitor, &RawInputMonitor::keyPressed, &input, &GlobalInput::feedKeyPressed);
    QObject::connect(&monitor, &RawInputMonitor::buttonPressed, &input, &GlobalInput::feedButtonPressed);
    QObject::connect(&monitor, &RawInputMonitor::pointerPushedAtEdge, &input, &GlobalInput::feedPointerMoved);
    QObject::connect(&input, &GlobalInput::pointerWatchChanged, &monitor, &RawInputMonitor::watchEdges);
    // Connections carry only later changes, so the current edges and the current injecting state
    // are applied once right after connecting.
    monitor.watchEdges(input.pointerWatch());
    QObject::connect(&keys, &KeyPoster::injectingChanged, &monitor, &RawInputMonitor::setSuppressed);
    monitor.setSuppressed(keys.isInjecting());
    // With no available monitor no query is set, so currentModifiers() uses the held set and
    // reconcile() does nothing.
    if (monitor.isAvailable())
        input.setModifierQuery([&monitor] { return monitor.currentModifiers(); });
}

void connectClickGrab(ClickChordGrab& grab, GlobalInput& input)
{
    QObject::connect(&input, &GlobalInput::clickChordWantedChanged, &grab,
                     [&grab, &input](bool wanted) { input.feedClickChordTaken(grab.setGrabbed(wanted)); });
    QObject::connect(&grab, &ClickChordGrab::clicked, &input, &GlobalInput::feedChordClicked);
    input.feedClickChordTaken(grab.setGrabbed(input.isClickChordWanted()));
}
