// Presses keys as the user would, under KWin: through its fake-input protocol, which the headless
// KWin of scripts/wayland-test-session.sh offers to every program. The keys go through KWin's
// whole input handling (its global shortcuts included) to the window with the keyboard focus.
//
//   wayland_keys ctrl alt j    holds Ctrl and Alt, presses J, lets go of all three
//
// It ends once KWin has handled every key (a round trip after the last one).
#include "fake-input-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <linux/input-event-codes.h>
#include <map>
#include <string>
#include <vector>
#include <wayland-client.h>

namespace {

// Filled in by the registry listener during the first round trip; main reads it afterwards to see
// whether KWin offered fake input that can press keys.
struct Globals
{
    // Stays null unless a fake-input global of version 4 or later was announced.
    org_kde_kwin_fake_input* fakeInput = nullptr;
};

// Called for each global the compositor announces; binds only the fake-input interface, and at
// exactly version 4 even when a newer one is offered, so the requests used below are those of
// version 4.
void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    // Keys came with version 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void removed(void*, wl_registry*, uint32_t)
{}

const wl_registry_listener registryListener{announced, removed};

// Maps a lower-case key name to its Linux evdev code, for example "j" to KEY_J; names match
// exactly, so "J" or "Ctrl" are unknown. Returns -1 for an unknown name, which no evdev code is.
int keyCode(const std::string& name)
{
    static const std::map<std::string, int> named{{"ctrl", KEY_LEFTCTRL},
                                                  {"alt", KEY_LEFTALT},
                                                  {"shift", KEY_LEFTSHIFT},
                                                  {"super", KEY_LEFTMETA},
                                                  {"space", KEY_SPACE},
                                                  {"escape", KEY_ESC},
                                                  {"a", KEY_A},
                                                  {"b", KEY_B},
                                                  {"c", KEY_C},
                                                  {"d", KEY_D},
                                                  {"e", KEY_E},
                                                  {"f", KEY_F},
                                                  {"g", KEY_G},
                                                  {"h", KEY_H},
                                                  {"i", KEY_I},
                                                  {"j", KEY_J},
                                                  {"k", KEY_K},
                                                  {"l", KEY_L},
                                                  {"m", KEY_M},
                                                  {"n", KEY_N},
                                                  {"o", KEY_O},
                                                  {"p", KEY_P},
                                                  {"q", KEY_Q},
                                                  {"r", KEY_R},
                                                  {"s", KEY_S},
                                                  {"t", KEY_T},
                                                  {"u", KEY_U},
                                                  {"v", KEY_V},
                                                  {"w", KEY_W},
                                                  {"x", KEY_X},
                                                  {"y", KEY_Y},
                                                  {"z", KEY_Z}};
    const auto found = named.find(name);
    return found == named.end() ? -1 : found->second;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> keys;
    // Every argument must be a known key before anything is sent, so a typo exits with status 2
    // without touching the session.
    for (int i = 1; i < argc; ++i) {
        const int code = keyCode(argv[i]);
        if (code < 0) {
            std::fprintf(stderr, "unknown key: %s\n", argv[i]);
            return 2;
        }
        keys.push_back(code);
    }
    // No arguments at all is a usage error, also status 2; a missing display or compositor support
    // gives status 1.
    if (keys.empty()) {
        std::fprintf(stderr, "usage: %s KEY...\n", argv[0]);
        return 2;
    }
    // A null name connects to the display named by WAYLAND_DISPLAY, or to the default one.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The round trip waits until the compositor has announced its globals, so announced has run
    // for each of them before fakeInput is checked.
    wl_display_roundtrip(display);
    if (!globals.fakeInput) {
        std::fprintf(stderr, "the compositor offers no fake input with keys (org_kde_kwin_fake_input 4)\n");
        wl_display_disconnect(display);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.fakeInput, "Quorvelin tests", "presses keys as the user would");
    // Keys are pressed in argument order and released in reverse: "ctrl alt j" presses Ctrl, Alt,
    // J and releases J, Alt, Ctrl, so the modifiers are still held while J goes down and up.
    for (const int key : keys)
        org_kde_kwin_fake_input_keyboard_key(globals.fakeInput, uint32_t(key), WL_KEYBOARD_KEY_STATE_PRESSED);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        org_kde_kwin_fake_input_keyboard_key(globals.fakeInput, uint32_t(*key), WL_KEYBOARD_KEY_STATE_RELEASED);
    // The requests are only queued until here; the round trip sends them and returns once KWin
    // answers a sync sent behind them, so every key has been handled. A negative result means the
    // connection failed, reported as status 1.
    const bool handled = wl_display_roundtrip(display) >= 0;
    // The proxies are destroyed before the display they belong to is disconnected.
    org_kde_kwin_fake_input_destroy(globals.fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return handled ? 0 : 1;
}
