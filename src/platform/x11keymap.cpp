/*
 * Reads the X server's keyboard and modifier maps once and answers lookups from them with no
 * further round trips. read sends both requests before waiting on either reply. It copies the
 * keysym table, which holds keysyms_per_keycode entries for each keycode from min_keycode on, and
 * the keys that set each modifier bit. keyFor, keysym and modifierMask index that table by
 * keycode. keysymForQtKey needs no map: it turns a Qt key into an X keysym by fixed rules.
 */
#include "platform/x11keymap.h"

#include <QChar>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

X11Keymap X11Keymap::read(xcb_connection_t* connection)
{
    X11Keymap map;
    if (!connection)
        return map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The protocol keeps min_keycode at 8 or above, so the count, at most 248, fits a byte.
    const std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    const xcb_get_keyboard_mapping_cookie_t mappingCookie =
        xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
    const xcb_get_modifier_mapping_cookie_t modifierCookie = xcb_get_modifier_mapping(connection);

    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection, mappingCookie, nullptr),
                                                    &std::free);
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr), &std::free);
    // Without a mapping reply m_keysymsPerKeycode stays 0, and keyFor, keysym and modifierMask
    // then find nothing.
    if (mapping) {
        map.m_minKeycode = setup->min_keycode;
        map.m_keysymsPerKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        map.m_keysyms = QList<std::uint32_t>(keysyms, keysyms + length);
    }
    if (modifiers) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        // The reply holds rows of keycodes_per_modifier entries for Shift, Lock, Control, then
        // Mod1 to Mod5, with 0 filling unused slots; with 4 per modifier, Mod1's keys are entries
        // 12 to 15.
        for (int bit = 0; bit < 8; ++bit) {
            QList<std::uint8_t> keys;
            for (int i = 0; i < perModifier; ++i) {
                if (const xcb_keycode_t keycode = keycodes[bit * perModifier + i]; keycode != 0)
                    keys.append(keycode);
            }
            map.m_modifierKeys.append(keys);
        }
    }
    return map;
}

std::optional<X11Keymap::Key> X11Keymap::keyFor(std::uint32_t keysym) const
{
    if (m_keysymsPerKeycode <= 0 || keysym == 0)
        return std::nullopt;
    // Integer division drops a trailing partial row.
    const qsizetype keys = m_keysyms.size() / m_keysymsPerKeycode;
    // The first group's unshifted level, then its shifted level.
    for (int level = 0; level < qMin(2, m_keysymsPerKeycode); ++level) {
        for (qsizetype key = 0; key < keys; ++key) {
            // The entry for key index k at level l sits at k * m_keysymsPerKeycode + l; with 2 per
            // keycode and min 8, keycode 10's shifted symbol is entry 5.
            if (m_keysyms.at(key * m_keysymsPerKeycode + level) == keysym)
                return Key{static_cast<std::uint8_t>(m_minKeycode + key), level == 1};
        }
    }
    return std::nullopt;
}

std::uint32_t X11Keymap::keysym(std::uint8_t keycode) const
{
    if (m_keysymsPerKeycode <= 0 || keycode < m_minKeycode)
        return 0;
    // Keycode 10 with min 8 and 4 per keycode reads entry 8, its level 0.
    const qsizetype index = qsizetype(keycode - m_minKeycode) * m_keysymsPerKeycode;
    return index < m_keysyms.size() ? m_keysyms.at(index) : 0;
}

std::uint16_t X11Keymap::modifierMask(std::initializer_list<std::uint32_t> keysyms) const
{
    // The bit is the row's position, so the first modifier whose keys carry a wanted symbol wins;
    // Alt_L on Mod1, the fourth row, gives 1 << 3 = 0x08.
    for (qsizetype bit = 0; bit < m_modifierKeys.size(); ++bit) {
        for (const std::uint8_t keycode : m_modifierKeys.at(bit)) {
            for (const std::uint32_t wanted : keysyms) {
                // Any level counts: Alt and Meta often share a key.
                for (int level = 0; level < m_keysymsPerKeycode; ++level) {
                    const qsizetype index = qsizetype(keycode - m_minKeycode) * m_keysymsPerKeycode + level;
                    // A keycode below m_minKeycode gives a negative index, which would also pass
                    // index < size; the first test stops it before at().
                    if (keycode >= m_minKeycode && index < m_keysyms.size() && m_keysyms.at(index) == wanted)
                        return static_cast<std::uint16_t>(1u << bit);
                }
            }
        }
    }
    return 0;
}

std::optional<std::uint32_t> X11Keymap::keysymForQtKey(Qt::Key key, bool keypad)
{
    if (keypad) {
        // XK_KP_0 to XK_KP_9 are consecutive, so Qt::Key_7 gives XK_KP_0 + 7; keypad keys not
        // listed fall through to the ordinary rules below.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return XK_KP_0 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk:
            return XK_KP_Multiply;
        case Qt::Key_Plus:
            return XK_KP_Add;
        case Qt::Key_Minus:
            return XK_KP_Subtract;
        case Qt::Key_Period:
            return XK_KP_Decimal;
        case Qt::Key_Slash:
            return XK_KP_Divide;
        case Qt::Key_Enter:
            return XK_KP_Enter;
        default:
            break;
        }
    }
    // F1 to F35 run consecutively in both sets, so Key_F5 gives XK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    // Latin-1 keys are their own symbols; letters by their lower-case symbol.
    if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff))
        return QChar(static_cast<char16_t>(key)).toLower().unicode();

    switch (key) {
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Backtab:
        return XK_ISO_Left_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Enter:
        return XK_KP_Enter;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Pause:
        return XK_Pause;
    case Qt::Key_Print:
        return XK_Print;
    case Qt::Key_SysReq:
        return XK_Sys_Req;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_PageUp:
        return XK_Prior;
    case Qt::Key_PageDown:
        return XK_Next;
    case Qt::Key_Menu:
        return XK_Menu;
    case Qt::Key_Help:
        return XK_Help;
    case Qt::Key_VolumeDown:
        return XF86XK_AudioLowerVolume;
    case Qt::Key_VolumeMute:
        return XF86XK_AudioMute;
    case Qt::Key_VolumeUp:
        return XF86XK_AudioRaiseVolume;
    case Qt::Key_MediaPlay:
        return XF86XK_AudioPlay;
    case Qt::Key_MediaStop:
        return XF86XK_AudioStop;
    case Qt::Key_MediaPrevious:
        return XF86XK_AudioPrev;
    case Qt::Key_MediaNext:
        return XF86XK_AudioNext;
    case Qt::Key_MediaPause:
        return XF86XK_AudioPause;
    case Qt::Key_Calculator:
        return XF86XK_Calculator;
    case Qt::Key_Search:
        return XF86XK_Search;
    case Qt::Key_LaunchMail:
        return XF86XK_Mail;
    case Qt::Key_HomePage:
        return XF86XK_HomePage;
    default:
        break;
    }
    // Other characters: the Unicode symbols of X.
    if (key > 0xff && key < 0x110000 && !(key & 0x01000000))
        return 0x01000000u | static_cast<std::uint32_t>(key);
    // Reached by control codes (below 0x20 and 0x7f to 0x9f), by Qt's special keys carrying bit
    // 0x01000000 that the switch does not list, and by codes beyond Unicode.
    return std::nullopt;
}
