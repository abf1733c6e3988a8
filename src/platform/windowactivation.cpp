/*
 * Checks desktop activation tokens and startup ids, moves them in and out of the environment and
 * the platform-data map, and asks the windowing system to activate a window with them. Values come
 * from the environment or a platform-data map and pass through plausible, which blanks any that
 * are not short printable ASCII and logs why. activateWithToken then uses the xdg-activation token
 * on Wayland, or on X11 the user time parsed from the startup id's _TIME suffix. The X11 path sets
 * the window's user time and sends the EWMH active-window request itself.
 */
#include "platform/windowactivation.h"

#include "platform/platformlog.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

const char* const xdgTokenVariable = "XDG_ACTIVATION_TOKEN";
const char* const startupIdVariable = "DESKTOP_STARTUP_ID";
const char* const xdgTokenKey = "activation-token";
const char* const startupIdKey = "desktop-startup-id";

// `value` if it can be real, else nothing, with a log line that names `what` and why (never the
// value itself).
QString plausibleOrDropped(const QString& value, const char* what)
{
    // An empty value passes through unchanged, so "not given" is never logged as dropped.
    if (value.isEmpty() || ActivationToken::isPlausible(value))
        return value;
    if (value.size() > ActivationToken::maxLength)
        qCWarning(lcCapture) << "An" << what << "of" << value.size() << "characters was dropped: a real one is at most"
                             << ActivationToken::maxLength;
    else
        qCWarning(lcCapture) << "An" << what << "that is not plain printable text was dropped";
    return QString();
}

struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The reply is allocated by xcb and must be freed with free(), which the deleter does; a
    // failed request gives a null reply and XCB_NONE.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The user's action counts as the latest on the window, and the window asks the window manager for
// the focus as an application does, with the time of that action.
void activateOnX11(QWindow& window, quint32 timestamp)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // winId creates the native window if it has none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t userTime = internAtom(connection, "_NET_WM_USER_TIME");
    const xcb_atom_t activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (userTime != XCB_NONE) {
        // Setting the user time before the request lets the window manager compare it with other
        // windows' latest user actions.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, userTime, XCB_ATOM_CARDINAL, 32, 1, &timestamp);
    }
    if (activeWindow != XCB_NONE) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = activeWindow;
        message.data.data32[0] = 1; // from an application
        message.data.data32[1] = timestamp;
        // EWMH requires the message to go to the root window with both substructure masks, where
        // the window manager listens.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

} // namespace

bool ActivationToken::isPlausible(const QString& value)
{
    if (value.isEmpty() || value.size() > maxLength)
        return false;
    // Only printable ASCII from space to tilde passes; a tab, newline or any non-ASCII character
    // rejects the whole value.
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

ActivationToken ActivationToken::plausible() const
{
    return ActivationToken{plausibleOrDropped(xdgActivationToken, "activation token"),
                           plausibleOrDropped(startupId, "startup id")};
}

QVariantMap ActivationToken::toPlatformData() const
{
    QVariantMap platformData;
    if (!xdgActivationToken.isEmpty())
        platformData.insert(QString::fromLatin1(xdgTokenKey), xdgActivationToken);
    if (!startupId.isEmpty())
        platformData.insert(QString::fromLatin1(startupIdKey), startupId);
    return platformData;
}

ActivationToken ActivationToken::fromPlatformData(const QVariantMap& platformData)
{
    const auto text = [&platformData](const char* key) {
        const QVariant value = platformData.value(QString::fromLatin1(key));
        // A value stored under the key with any type other than QString counts as absent.
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    return ActivationToken{text(xdgTokenKey), text(startupIdKey)}.plausible();
}

ActivationToken ActivationToken::fromEnvironment()
{
    return ActivationToken{qEnvironmentVariable(xdgTokenVariable), qEnvironmentVariable(startupIdVariable)}.plausible();
}

void ActivationToken::dropImplausibleFromEnvironment()
{
    for (const char* variable : {xdgTokenVariable, startupIdVariable}) {
        const QString value = qEnvironmentVariable(variable);
        // Only non-empty values that fail the check are removed; plausible ones stay in the
        // environment as they are.
        if (!value.isEmpty() && plausibleOrDropped(value, variable).isEmpty())
            qunsetenv(variable);
    }
}

std::optional<quint32> startupTimestamp(const QString& startupId)
{
    // Matches the _TIME suffix of a startup id: "app-42_TIME123456" gives 123456.
    static const QRegularExpression time(QStringLiteral("_TIME(\\d+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // A number that does not fit in 32 bits, such as "_TIME99999999999", fails toUInt and gives no
    // timestamp.
    const quint32 timestamp = match.captured(1).toUInt(&ok);
    // 0 is CurrentTime, which names no action.
    if (!ok || timestamp == 0)
        return std::nullopt;
    return timestamp;
}

void activateWithToken(QWindow& window, const ActivationToken& token)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland") && !token.xdgActivationToken.isEmpty()) {
        // Qt's Wayland client hands the compositor the token it finds in the environment with the
        // next activation request, and takes it out of the environment when it does. Where it did
        // not (no xdg-activation here), it goes all the same: a token is good for one request.
        qputenv(xdgTokenVariable, token.xdgActivationToken.toUtf8());
        window.requestActivate();
        // Unset here too, so a token that was not consumed is not used again by a later
        // activation.
        qunsetenv(xdgTokenVariable);
        qCDebug(lcCapture) << "Activation asked for with the desktop's token";
        return;
    }
    // On X11 the plain request is sent first; the user-time path follows only when the startup id
    // carries a usable time.
    window.requestActivate();
    if (platform == QLatin1String("xcb")) {
        if (const std::optional<quint32> timestamp = startupTimestamp(token.startupId)) {
            activateOnX11(window, *timestamp);
            qCDebug(lcCapture) << "Activation asked for with the time of the desktop's startup id";
        }
    }
}
