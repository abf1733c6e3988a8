#pragma once

#include "platform/clipboardaccess.h"
#include "platform/keyinjection.h"
#include "platform/pasteboard.h"
#include "platform/pastetransaction.h"
#include "platform/selectioncapture.h"
#include "platform/shortcutfacility.h"
#include "platform/usernotifier.h"

#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QMimeData>
#include <QPromise>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// A desktop for the tests of the shell and the panels: stand-ins for the platform's interfaces
// that record what they were asked to do (capture, type, paste, copy, register) and answer as
// told, so that no test reaches the real X server, clipboard or key grabs by accident.

namespace fakeplatform_detail {

template <typename T> QFuture<T> answered(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace fakeplatform_detail

// Answers captures from a queue of scripted results; an empty queue answers "nothing". With
// `holdAnswers` the futures stay open until release() (to test requests that overtake others).
// The text recognition of images (for the panels' drops) answers every image with imageText.
class FakeCapture : public SelectionCapture
{
public:
    std::deque<std::optional<QString>> selections;
    std::deque<std::optional<Screenshot>> screenshots;
    QList<bool> selectionRequests; // the shortWait of each request
    int screenshotRequests = 0;
    int copyTextRequests = 0;
    bool holdAnswers = false;
    std::optional<QString> imageText;
    int recognitions = 0;

    QFuture<std::optional<QString>> selectedText(bool shortWait) override
    {
        selectionRequests.append(shortWait);
        std::optional<QString> answer;
        if (!selections.empty()) {
            answer = selections.front();
            selections.pop_front();
        }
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

    QFuture<std::optional<Screenshot>> takeScreenshot(bool) override
    {
        ++screenshotRequests;
        std::optional<Screenshot> answer;
        if (!screenshots.empty()) {
            answer = screenshots.front();
            screenshots.pop_front();
        }
        return fakeplatform_detail::answered(std::move(answer));
    }

    QFuture<bool> copyTextFromScreenshot() override
    {
        ++copyTextRequests;
        return fakeplatform_detail::answered(true);
    }

    // Reads as this object's recognition of an image; it must outlive the recognizer.
    TextRecognizer recognizer()
    {
        return [this](const QImage&) {
            ++recognitions;
            return fakeplatform_detail::answered(imageText);
        };
    }

    // Answers the held requests, oldest first or in the order given.
    void release(std::size_t index)
    {
        auto& [promise, answer] = held.at(index);
        promise->addResult(answer);
        promise->finish();
    }

    std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> held;
};

// The front application behind a stand-in paste transaction: it fetches each paste after a delay
// of its own (or never), one at a time, as the real transaction lets it.
struct FakeFrontApplication
{
    QString inserted; // what it received, in order
    int fetchDelayMs = 5;
    bool fetches = true;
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
        if (m_failed || m_done)
            return;
        m_pending += text;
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
    void advance()
    {
        if (m_inFlight || m_done)
            return;
        if (m_pending.isEmpty()) {
            if (m_finishing) {
                m_done = true;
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

// Records the keys it was asked to type, in order: "key <VirtualKey> <modifiers>", "paste key",
// and "paste" for each piece of a paste transaction, whose text the front application receives.
class FakeKeys : public KeyInjection
{
public:
    QStringList log;
    FakeFrontApplication front;
    bool ownWindowFocused = false; // what focusedWindowIsOwn() answers
    bool postsKeys = true;         // what canPostKeys() answers

    void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) override
    {
        log.append(QStringLiteral("key %1 %2").arg(int(key)).arg(modifiers.toInt()));
    }
    void postPaste() override { log.append(QStringLiteral("paste key")); }
    std::unique_ptr<PasteTransaction> beginPaste() override
    {
        return std::make_unique<FakePasteTransaction>(front, log);
    }
    [[nodiscard]] bool focusedWindowIsOwn() const override { return ownWindowFocused; }
    [[nodiscard]] bool canPostKeys() const override { return postsKeys; }
};

// A clipboard of its own: its content reads as the desktop's clipboard would read it (plain
// text, else rich text made plain), and every text written to it is kept in order.
class FakeClipboard : public ClipboardAccess
{
public:
    QStringList writes;
    // Windows of this program on screen at each write.
    QList<int> windowsShownAtWrite;
    // False: as a Wayland compositor that ignores the copy (the content stays as it was), told
    // after the event loop ran once.
    bool desktopTakesCopies = true;

    [[nodiscard]] std::optional<QString> readText() const override { return readPasteboardText(m_content.get()); }
    void writeText(const QString& text) override
    {
        writes.append(text);
        int shown = 0;
        for (const QWindow* window : QGuiApplication::topLevelWindows())
            shown += window->isVisible() ? 1 : 0;
        windowsShownAtWrite.append(shown);
        if (desktopTakesCopies)
            setText(text);
    }
    QFuture<bool> writeTextConfirmed(const QString& text) override
    {
        writeText(text);
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QTimer::singleShot(0, [promise, taken = desktopTakesCopies] {
            promise->addResult(taken);
            promise->finish();
        });
        return promise->future();
    }

    // Content put there by another program; none empties it.
    void setMimeData(std::unique_ptr<QMimeData> content) { m_content = std::move(content); }
    void setText(const QString& text)
    {
        auto content = std::make_unique<QMimeData>();
        content->setText(text);
        m_content = std::move(content);
    }

private:
    std::unique_ptr<QMimeData> m_content;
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

// Registers every combination but those another program holds (`taken`); press() fires what
// holds a combination.
class FakeShortcuts : public ShortcutFacility
{
public:
    QMap<QString, QKeySequence> grabbed;
    QStringList calls;
    // Combinations another program holds.
    QList<QKeySequence> taken;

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
    void press(const QKeySequence& shortcut)
    {
        for (auto it = grabbed.cbegin(); it != grabbed.cend(); ++it) {
            if (it.value() == shortcut)
                Q_EMIT activated(it.key());
        }
    }
};
