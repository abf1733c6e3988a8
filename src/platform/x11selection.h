#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

// The two selections a capture reads.
enum class X11Selection { primary, clipboard };

// What became of a request to a selection's owner.
enum class SelectionReadStatus {
    ok,       // the owner answered (possibly that it does not offer the form asked for)
    noOwner,  // the selection has no owner
    timedOut, // the owner did not answer in time: it is taken for a frozen one
    failed    // no X server, or an answer that could not be taken (too large, a broken transfer)
};

// A readable word for logs and test messages.
const char* selectionReadStatusName(SelectionReadStatus status);

// One answer of a selection's owner: its data in one form (target), or none when the owner does
// not offer that form.
struct SelectionReply
{
    SelectionReadStatus status = SelectionReadStatus::failed;
    bool offered = false;
    QByteArray type; // the name of the property's type (UTF8_STRING, ATOM...)
    int format = 8;  // the property's unit: 8, 16 or 32 bits
    QByteArray data;
};

// A connection of its own to the X server, for reading what other programs hold without Qt's
// clipboard, which waits on the main thread for an owner that does not answer. Requests to the X
// server itself are quick; every request to a selection's owner waits at most until its deadline,
// so a frozen owner costs that much time and no more. Blocking: meant for one worker thread at a
// time, never for the main thread.
class X11SelectionConnection
{
public:
    // Nothing larger than this is taken from another program.
    static constexpr qsizetype maxSelectionBytes = 64 * 1024 * 1024;
    // A request's deadline grows by the parties' wait for a core up to this many times itself.
    static constexpr int maxCoreWaitFactor = 4;

    X11SelectionConnection();
    ~X11SelectionConnection();
    X11SelectionConnection(const X11SelectionConnection&) = delete;
    X11SelectionConnection& operator=(const X11SelectionConnection&) = delete;

    [[nodiscard]] bool isConnected() const;

    // Answers of the X server (no other program is asked). 0 for none.
    [[nodiscard]] quint32 owner(X11Selection selection) const;
    [[nodiscard]] quint32 focusedWindow() const;
    // The X server's time now (the time of a change to a property of our own); 0 when unknown.
    // Only the X server is asked: quick enough for the main thread.
    [[nodiscard]] quint32 serverTime();
    // The window and its ancestors below the root window, nearest first.
    [[nodiscard]] std::vector<quint32> windowAndAncestors(quint32 window) const;
    // The process of the local X server, and of the client that made the focused window; 0 when not
    // known (over the network, or without the X-Resource extension).
    [[nodiscard]] qint64 serverProcess() const;
    [[nodiscard]] qint64 focusedProcess() const;
    // Whether two windows were made by the same client (the same program's connection).
    [[nodiscard]] bool sameClient(quint32 a, quint32 b) const;
    // Whether the focused window, or one of its ancestors, belongs to the client that owns the
    // selection: the program the user works in holds that selection.
    [[nodiscard]] bool focusedClientOwns(X11Selection selection) const;

    // Asks the selection's owner for its data as `target` and waits until `deadline` at most, plus
    // the time the owner and the X server were kept waiting for a core on a busy
    // machine (up to maxCoreWaitFactor times the deadline). Transfers in pieces (INCR) are followed,
    // each piece within the same deadline.
    SelectionReply convert(X11Selection selection, const QByteArray& target, const QDeadlineTimer& deadline);
    // The forms the owner offers (its TARGETS), by name; none when it did not answer (see status).
    std::optional<QList<QByteArray>> targets(X11Selection selection, const QDeadlineTimer& deadline,
                                             SelectionReadStatus& status);
    // The time the requests so far were given beyond their deadlines for the wait for a core: not
    // the owners' doing, so not charged to a budget for them.
    [[nodiscard]] qint64 coreWaitGivenMs() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
