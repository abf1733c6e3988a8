#pragma once

#include "shell/shellports.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <utility>

// Stand-ins for the desktop that record what the shell asked of them and answer as told.

// Answers captures from a queue of scripted results; an empty queue answers "nothing". With
// `holdAnswers` the futures stay open until release() (to test requests that overtake others).
class FakeCapture : public SelectionCapture
{
public:
    // Scripted answers, taken from the front; each request pops one, so queue one entry per
    // expected request.
    std::deque<std::optional<QString>> selections;
    std::deque<std::optional<TextSelection::Screenshot>> screenshots;
    QList<bool> selectionRequests; // the shortWait of each request
    int screenshotRequests = 0;
    int copyTextRequests = 0;
    // When set, selectedText() leaves its future unfinished and parks the promise in held.
    bool holdAnswers = false;

    QFuture<std::optional<QString>> selectedText(bool shortWait) override
    {
        selectionRequests.append(shortWait);
        // Stays nullopt when the queue has run out, which the caller sees as no selection.
        std::optional<QString> answer;
        if (!selections.empty()) {
            answer = selections.front();
            selections.pop_front();
        }
        // Shared so the promise outlives this call when it is held; a local promise would end when
        // this returns.
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        QFuture<std::optional<QString>> future = promise->future();
        if (holdAnswers) {
            held.push_back({promise, answer});
        } else {
            promise->addResult(answer);
            promise->finish();
        }
        return future;
    }

    QFuture<std::optional<TextSelection::Screenshot>> takeScreenshot(bool) override
    {
        ++screenshotRequests;
        std::optional<TextSelection::Screenshot> answer;
        if (!screenshots.empty()) {
            answer = screenshots.front();
            screenshots.pop_front();
        }
        // A local promise is enough here because it is finished before it goes out of scope.
        QPromise<std::optional<TextSelection::Screenshot>> promise;
        promise.start();
        promise.addResult(answer);
        promise.finish();
        return promise.future();
    }

    void copyTextFromScreenshot() override { ++copyTextRequests; }

    // Answers the held requests, oldest first or in the order given.
    void release(std::size_t index)
    {
        // Answers the entry at index without removing it from held, so the indices of later
        // entries stay the same; release(1) then release(0) answers the second request before the
        // first.
        auto& [promise, answer] = held.at(index);
        promise->addResult(answer);
        promise->finish();
    }

    // Requests parked while holdAnswers was set, in arrival order, each with the answer it popped
    // from selections when it was made.
    std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> held;
};

// The front application behind a stand-in paste transaction: it fetches each paste after a delay
// of its own (or never), one at a time, as the real transaction lets it.
struct FakeFrontApplication
{
    QString inserted; // what it received, in order
    // Milliseconds each piece waits before it counts as inserted.
    int fetchDelayMs = 5;
    // When false, a piece is never fetched and the transaction fails with notFetched after
    // notFetchedAfterMs.
    bool fetches = true;
    // When false, the first piece sent fails at once with keyNotPosted.
    bool keyWorks = true;
    int transactions = 0;
    int pastes = 0;
};

class FakePasteTransaction : public PasteTransaction
{
public:
    // How long a paste that is never fetched takes to fail.
    static constexpr int notFetchedAfterMs = 100;

    FakePasteTransaction(FakeFrontApplication& front, QStringList& log) : m_front(front), m_log(log)
    {
        ++m_front.transactions;
    }
    void paste(const QString& text) override
    {
        // After a failure or once finished, further pastes are dropped.
        if (m_failed || m_done)
            return;
        // Text pasted while a piece is in flight accumulates and goes out as one piece once that
        // one is fetched: paste("a"), paste("b"), paste("c") in quick succession send "a", then
        // "bc".
        m_pending += text;
        // A new paste cancels a requested finish, so finished() waits for the next finish() call.
        m_finishing = false;
        advance();
    }
    void discardPending() override { m_pending.clear(); }
    void finish() override
    {
        m_finishing = true;
        advance();
    }

private:
    // Sends pending text unless a piece is in flight; it runs again after each fetch and each
    // failure, which carries queued text and a requested finish forward.
    void advance()
    {
        if (m_inFlight || m_done)
            return;
        if (m_pending.isEmpty()) {
            if (m_finishing) {
                m_done = true;
                // Posted rather than emitted, so finished() arrives only after the call that
                // caused it has returned.
                QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
            }
            return;
        }
        const QString piece = std::exchange(m_pending, QString());
        m_log.append(QStringLiteral("paste"));
        ++m_front.pastes;
        if (!m_front.keyWorks) {
            fail(Failure::keyNotPosted);
            return;
        }
        m_inFlight = true;
        if (!m_front.fetches) {
            // A piece that is never fetched is not added to inserted.
            QTimer::singleShot(notFetchedAfterMs, this, [this] { fail(Failure::notFetched); });
            return;
        }
        QTimer::singleShot(m_front.fetchDelayMs, this, [this, piece] {
            m_front.inserted += piece;
            m_inFlight = false;
            Q_EMIT pasted(piece.size());
            advance();
        });
    }
    // Drops pending text and forces finishing, so the advance() at the end posts finished() right
    // after failed(): a failure always ends the transaction.
    void fail(Failure failure)
    {
        m_failed = true;
        m_inFlight = false;
        m_pending.clear();
        m_finishing = true;
        Q_EMIT failed(failure);
        advance();
    }

    FakeFrontApplication& m_front;
    QStringList& m_log;
    QString m_pending;
    bool m_inFlight = false;
    bool m_finishing = false;
    bool m_failed = false;
    bool m_done = false;
};

// Records keys and pastes.
class FakeKeys : public KeyInjection
{
public:
    // One log shared with every paste transaction, with "key <key> <modifier bits>" and "paste"
    // entries in the order they happened.
    QStringList log;
    FakeFrontApplication front;

    void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) override
    {
        log.append(QStringLiteral("key %1 %2").arg(int(key)).arg(modifiers.toInt()));
    }
    std::unique_ptr<PasteTransaction> beginPaste() override
    {
        return std::make_unique<FakePasteTransaction>(front, log);
    }
};

class FakeWebMode : public WebModeSurface
{
public:
    bool made = false;
    bool visible = false;
    QStringList log;

    [[nodiscard]] bool exists() const override { return made; }
    // Visible only after show(); close() hides the panel but exists() stays true.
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

class FakeNotifier : public UserNotifier
{
public:
    QStringList messages;
    void notify(const QString& title, const QString& body) override
    {
        messages.append(title + QStringLiteral(": ") + body);
    }
};

class FakeShortcuts : public ShortcutFacility
{
    Q_OBJECT
public:
    // Current grabs, by shortcut name.
    QMap<QString, QKeySequence> grabbed;
    QStringList calls;
    // Combinations another program holds.
    QList<QKeySequence> taken;

    // Each call is logged and drops the name's previous grab; nullopt just clears it, a
    // combination listed in taken fails with both grabFailed and a returned reason, anything else
    // is grabbed.
    std::optional<QString> setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut) override
    {
        calls.append(name + QStringLiteral(" ") + (shortcut ? shortcut->toString() : QStringLiteral("-")));
        grabbed.remove(name);
        if (!shortcut)
            return std::nullopt;
        if (taken.contains(*shortcut)) {
            Q_EMIT grabFailed(name, QStringLiteral("taken"));
            return QStringLiteral("taken");
        }
        grabbed.insert(name, *shortcut);
        return std::nullopt;
    }
    // Emits activated for every name grabbed with this combination, in the map's key order.
    void press(const QKeySequence& shortcut)
    {
        for (auto it = grabbed.cbegin(); it != grabbed.cend(); ++it) {
            if (it.value() == shortcut)
                Q_EMIT activated(it.key());
        }
    }
};
