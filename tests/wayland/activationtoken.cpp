// A launcher under KWin, as far as it hands a program it starts the right to come to the front: it
// shows a window of its own, and once that window has the keyboard focus it asks the compositor for
// an xdg-activation token, as the desktop's launchers and shortcut service do for a command they run.
//
//   wayland_activation_token APP_ID    prints the token on a line of its own, then keeps its window
//                                      until standard input closes (the token's owner stays)
//
// KWin grants a token only to the program whose window is the active one (or while none is).
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Width and height in pixels of the window's one buffer: at 4 bytes per XRGB8888 pixel this gives
// a stride of 256 and a buffer of 16384 bytes.
constexpr int side = 64;

// Shared by every listener through its user-data pointer: callbacks set the flags, and main waits
// on them through dispatchUntil before each next step.
struct State
{
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    xdg_wm_base* shell = nullptr;
    xdg_activation_v1* activation = nullptr;
    wl_surface* surface = nullptr;
    bool configured = false;
    bool focused = false;
    // Serial of the latest keyboard enter on this program's surface. It is handed to the token
    // request as proof of focus.
    uint32_t focusSerial = 0;
    std::string token;
    bool tokenDone = false;
};

// Binds each needed global at version 1. Only the first seat announced is kept, so the keyboard,
// its focus serial and the seat given with the token all come from the same seat.
void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* state = static_cast<State*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        state->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        state->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        state->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && version >= 1)
        state->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Globals that go away are ignored: the proxies already bound stay in State.
void removed(void*, wl_registry*, uint32_t)
{}

const wl_registry_listener registryListener{announced, removed};

// Answering each ping keeps the compositor from treating the client as unresponsive while it waits
// on standard input.
void ping(void*, xdg_wm_base* shell, uint32_t serial)
{
    xdg_wm_base_pong(shell, serial);
}

const xdg_wm_base_listener shellListener{ping};

// The configure has to be acked before content is attached. main attaches the buffer only after
// this sets configured.
void surfaceConfigured(void* data, xdg_surface* surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    static_cast<State*>(data)->configured = true;
}

const xdg_surface_listener surfaceListener{surfaceConfigured};

// The compositor's size hints and close requests are ignored: the buffer keeps its fixed 64×64
// size, and only the end of standard input ends the program.
void toplevelConfigured(void*, xdg_toplevel*, int32_t, int32_t, wl_array*)
{}

void toplevelClosed(void*, xdg_toplevel*)
{}

const xdg_toplevel_listener toplevelListener{toplevelConfigured, toplevelClosed};

// The keymap is not used, but its descriptor still belongs to this program: without the close,
// each keymap event would leave one open.
void keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t)
{
    close(fd);
}

// Only an enter on this program's own surface counts, and its serial is saved for the token
// request.
void entered(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*)
{
    auto* state = static_cast<State*>(data);
    if (surface == state->surface) {
        state->focused = true;
        state->focusSerial = serial;
    }
}

// Clears focus whatever the surface, since this program shows only one.
void left(void* data, wl_keyboard*, uint32_t, wl_surface*)
{
    static_cast<State*>(data)->focused = false;
}

void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t)
{}

void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{}

const wl_keyboard_listener keyboardListener{keymap, entered, left, key, modifiers};

// The keyboard is taken once, the first time the seat reports one; a later capabilities event does
// not create a second.
void capabilities(void* data, wl_seat* seat, uint32_t caps)
{
    auto* state = static_cast<State*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !state->keyboard) {
        state->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state->keyboard, &keyboardListener, state);
    }
}

void seatName(void*, wl_seat*, const char*)
{}

const wl_seat_listener seatListener{capabilities, seatName};

// The token string is copied into State, because the pointer is only valid during this callback.
void tokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    auto* state = static_cast<State*>(data);
    state->token = token;
    state->tokenDone = true;
}

const xdg_activation_token_v1_listener tokenListener{tokenDone};

// A window needs content to be shown: one grey square.
wl_buffer* greySquare(wl_shm* shm)
{
    // For example, 64 × 4 = 256 bytes per row, and 256 × 64 = 16384 bytes for the whole square.
    const int stride = side * 4;
    const int size = stride * side;
    const int fd = memfd_create("activation-token-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // Every byte set to 0x80 makes each pixel mid-grey, because the X byte of XRGB8888 is ignored.
    std::memset(pixels, 0x80, size_t(size));
    // The local mapping is only needed for filling the pixels. The compositor maps the descriptor
    // on its own side, so the fd can be closed once the pool is made, and the buffer outlives its
    // pool.
    munmap(pixels, size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, side, side, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Dispatches until `done` holds; false when the connection broke.
template <typename Condition> bool dispatchUntil(wl_display* display, Condition done)
{
    // wl_display_dispatch blocks until events arrive, so the condition is checked again only after
    // at least one event has been handled.
    while (!done()) {
        if (wl_display_dispatch(display) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; 1 means no display, a missing global, or a broken
    // connection.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s APP_ID\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    State state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    // One roundtrip is enough for every global to be announced and bound before they are checked.
    wl_display_roundtrip(display);
    if (!state.compositor || !state.shm || !state.seat || !state.shell || !state.activation) {
        std::fprintf(stderr, "the compositor offers no xdg-shell, xdg-activation, seat or shared memory\n");
        return 1;
    }
    xdg_wm_base_add_listener(state.shell, &shellListener, nullptr);
    wl_seat_add_listener(state.seat, &seatListener, &state);

    state.surface = wl_compositor_create_surface(state.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(state.shell, state.surface);
    xdg_surface_add_listener(shellSurface, &surfaceListener, &state);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &state);
    xdg_toplevel_set_title(toplevel, "Launcher");
    xdg_toplevel_set_app_id(toplevel, "org.example.launcher");
    // This first commit, with no buffer, asks the compositor for the first configure.
    wl_surface_commit(state.surface);
    if (!dispatchUntil(display, [&state] { return state.configured; }))
        return 1;
    wl_buffer* buffer = greySquare(state.shm);
    if (!buffer)
        return 1;
    wl_surface_attach(state.surface, buffer, 0, 0);
    wl_surface_commit(state.surface);

    // The token is asked for as the launcher's key press would: from the focused window, with the
    // serial of its focus.
    if (!dispatchUntil(display, [&state] { return state.focused; }))
        return 1;
    // The token request is given the focus serial with its seat, the requesting surface and the
    // target app id, then committed. The done event carries the token.
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(state.activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, &state);
    xdg_activation_token_v1_set_serial(request, state.focusSerial, state.seat);
    xdg_activation_token_v1_set_surface(request, state.surface);
    xdg_activation_token_v1_set_app_id(request, argv[1]);
    xdg_activation_token_v1_commit(request);
    if (!dispatchUntil(display, [&state] { return state.tokenDone; }))
        return 1;
    // The token goes out on a single line and is flushed at once, so a reader on a pipe gets it
    // while the process stays running.
    std::printf("%s\n", state.token.c_str());
    std::fflush(stdout);

    // The window stays, and the compositor's requests are answered, until standard input closes.
    pollfd watched[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Flushing before blocking in poll sends pongs and other queued requests to the
        // compositor.
        wl_display_flush(display);
        if (poll(watched, 2, -1) < 0)
            break;
        // POLLHUP is included so a closed pipe is also noticed. A read returning 0 or an error
        // ends the loop; any bytes read are thrown away.
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            char ignored[64];
            if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0)
                break;
        }
        // Reads and handles whatever events the compositor has sent, which includes answering
        // pings.
        if ((watched[0].revents & POLLIN) != 0 && wl_display_dispatch(display) < 0)
            break;
    }
    // Objects are destroyed role before surface: toplevel, then xdg_surface, then wl_surface, and
    // the buffer only after the surface.
    xdg_activation_token_v1_destroy(request);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shellSurface);
    wl_surface_destroy(state.surface);
    wl_buffer_destroy(buffer);
    wl_display_disconnect(display);
    return 0;
}
