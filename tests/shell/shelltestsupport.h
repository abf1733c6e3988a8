/*
 * Builds the shell's application delegate over a real core in a temporary home, with the desktop
 * services replaced by recording fakes. ShellFixture owns every piece as a member; members are
 * built in declaration order, so each service exists before the controller and delegate that take
 * references to it.
 */
#pragma once

#include "app/analytics.h"
#include "app/viewmodel.h"
#include "panels/paneldesktop.h"
#include "panels/quickcommandcoordinator.h"
#include "shell/appdelegate.h"
#include "shell/communicationbridge.h"
#include "shell/globalinput.h"
#include "shell/inlineinsertioncontroller.h"
#include "shell/webmodesurface.h"
#include "support/corefixture.h"
#include "support/fakeplatform.h"

#include <QStringList>

#include <memory>

// Records what the shell asked of the web-mode panel.
class FakeWebMode : public WebModeSurface
{
public:
    bool made = false;
    bool visible = false;
    QStringList log;

    [[nodiscard]] bool exists() const override { return made; }
    // Visible only after show(); close() leaves exists() true.
    [[nodiscard]] bool isVisible() const override { return made && visible; }
    void show() override
    {
        made = true;
        visible = true;
        log.append(QStringLiteral("show"));
    }
    void close() override
    {
        visible = false;
        log.append(QStringLiteral("close"));
    }
    void setSelectedText(const QString& text) override { log.append(QStringLiteral("text ") + text); }
};

// The shell's roads over a real core (store, settings, central state) in a temporary home, with
// the desktop replaced by recording stand-ins (the panels it makes use them too).
struct ShellFixture
{
    ShellFixture()
        : core(home), quickViewModel(*core.root), inlineInsertion(*core.root, keys, input, notifier),
          delegate(AppDelegate::Services{*core.root, quickViewModel, coordinator, bridge, capture, keys, clipboard,
                                         webMode, inlineInsertion, input, notifier, analytics})
    {
        // The delegate asks these for modifier state and pointer position; the fixture answers
        // with the keyboard member at call time and a fixed point.
        delegate.setKeyboardStateQuery([this] { return keyboard; });
        delegate.setPointerQuery([] { return QPoint(10, 10); });
    }

    // A stored, visible command.
    Command* addCommand(const QString& title, bool show = true)
    {
        Command* command = core.data.createCommand();
        command->setTitle(title);
        command->setCommand(QStringLiteral("Do {selection}"));
        command->setIdentifier(QUuid::createUuid());
        command->setShow(show);
        // Each call lowers the order by one, so successive commands get 1000, 999, 998.
        command->setUserOrder(1000 + order--);
        (void)core.data.save();
        return command;
    }

    // Declared first because the core below is built inside it.
    TemporaryHome home;
    CoreFixture core;
    ViewModel quickViewModel;
    QuickCommandCoordinator coordinator;
    CommunicationBridge bridge;
    FakeCapture capture;
    FakeKeys keys;
    FakeClipboard clipboard;
    FakeWebMode webMode;
    FakeNotifier notifier;
    // Sends its notices to the same notifier the delegate uses, so tests read one list.
    PanelDesktop panelDesktop{clipboard, keys, capture.recognizer(),
                              [this](const QString& title, const QString& body) { notifier.notify(title, body); }};
    GlobalInput input;
    AnalyticsClient analytics;
    InlineInsertionController inlineInsertion;
    AppDelegate delegate;
    // What the keyboard query returns; set it before the call under test.
    KeyboardState keyboard;
    int order = 0;
};
