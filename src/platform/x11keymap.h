#pragma once

#include <QList>
#include <Qt>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// The server's keyboard map as read once from an X connection: which keys make which symbols,
// and which modifier bit each modifier key sets. Shared by the key grabs and the raw input
// monitor.
class X11Keymap
{
public:
    // Reads the map (two round trips). An empty map when the server does not answer.
    static X11Keymap read(xcb_connection_t* connection);

    struct Key
    {
        std::uint8_t keycode = 0;
        bool needsShift = false; // the symbol is on the key's shifted level only
    };
    // The key that makes the symbol, the unshifted level preferred.
    [[nodiscard]] std::optional<Key> keyFor(std::uint32_t keysym) const;
    // The symbol of a key's unshifted level; 0 for none.
    [[nodiscard]] std::uint32_t keysym(std::uint8_t keycode) const;
    // The modifier bit set by a key making one of the symbols, or 0.
    [[nodiscard]] std::uint16_t modifierMask(std::initializer_list<std::uint32_t> keysyms) const;

    // The X symbol for a Qt key; keypad picks the number pad's digits and operators.
    static std::optional<std::uint32_t> keysymForQtKey(Qt::Key key, bool keypad);

private:
    std::uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    QList<std::uint32_t> m_keysyms;
    // Per modifier bit (Shift, Lock, Control, Mod1..Mod5), the keys setting it.
    QList<QList<std::uint8_t>> m_modifierKeys;
};
