#pragma once

#include "shell/shellports.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <deque>
#include <memory>
#include <utility>

// Stand-ins for the desktop that record what the shell asked of them and answer as told.

// Answers captures from a queue of scripted results; an empty queue answers "nothing". With
// `holdAnswers` the futures stay open until release() (to test requests that overtake others).
class FakeCapture : public SelectionCapture
{
public:
    std::deque<std::optional<QString>> selections;
    std::deque<std::optional<TextSelection::Screenshot>> screenshots;
    QList<bool> selectionRequests; // the shortWait of each request
    int screenshotRequests = 0;
    int copyTextRequests = 0;
    bool holdAnswers = false;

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

    QFuture<std::optional<TextSelection::Screenshot>> takeScreenshot(bool) override
    {
        ++screenshotRequests;
        std::optional<TextSelection::Screenshot> answer;
        if (!screenshots.empty()) {
            answer = screenshots.front();
            screenshots.pop_front();
        }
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
        auto& [promise, answer] = held.at(index);
        promise->addResult(answer);
        promise->finish();
    }

    std::vector<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, std::optional<QString>>> held;
};

// Records keys and pastes; a paste is "posted" at once unless told otherwise.
class FakeKeys : public KeyInjection
{
public:
    QStringList log;
    bool pasteWorks = true;
    std::function<void()> onPaste;

    void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) override
    {
        log.append(QStringLiteral("key %1 %2").arg(int(key)).arg(modifiers.toInt()));
    }
    void postPaste(std::function<void(bool)> posted) override
    {
        log.append(QStringLiteral("paste"));
        if (posted)
            posted(pasteWorks);
        if (onPaste)
            onPaste();
    }
};

class FakeWebMode : public WebModeSurface
{
public:
    bool made = false;
    bool visible = false;
    QStringList log;

    [[nodiscard]] bool exists() const override { return made; }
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
