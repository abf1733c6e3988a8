#pragma once

#include "platform/globalshortcuts.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <utility>

struct xcb_connection_t;

// Global shortcuts as passive key grabs on the root window, made on the application's own X
// connection: one grab for each state of Num Lock and Caps Lock, each checked with a round trip,
// so a combination another program holds is refused at once. Grabbed keys arrive at the root
// window whichever window has the focus (ours too) and are matched in a native event filter.
class X11GlobalShortcuts final : public GlobalShortcuts, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11GlobalShortcuts(QObject* parent = nullptr);
    ~X11GlobalShortcuts() override;

    [[nodiscard]] bool isAvailable() const override { return m_connection != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    std::optional<QString> bind(const QString& name, QKeyCombination combination) override;
    void unbind(const QString& name) override;

private:
    struct Grab
    {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        // The states grabbed: the modifiers with each state of the lock keys.
        QList<std::uint16_t> states;
    };
    struct ModifierMasks
    {
        std::uint16_t alt = 0x08;     // Mod1
        std::uint16_t super = 0x40;   // Mod4
        std::uint16_t numLock = 0x10; // Mod2
    };
    static ModifierMasks modifierMasks(const class X11Keymap& keymap);
    void ungrab(const Grab& grab);
    [[nodiscard]] bool isKeyDown(std::uint8_t keycode) const;

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    ModifierMasks m_masks;
    std::map<QString, Grab> m_grabs;

    // The grabbed key held down now, and its name.
    std::optional<std::uint8_t> m_heldKeycode;
    QString m_heldName;
    // Keycode and server time of the release that fired last.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> m_lastRelease;
};
