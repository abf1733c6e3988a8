#include "platform/textselection.h"

#include "platform/accessibilityreader.h"
#include "platform/keyposter.h"
#include "platform/screenshottool.h"
#include "platform/textrecognition.h"
#include "platform/x11selection.h"
#include "store/sharedinstance.h"

#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>

struct TextSelection::Capture
{
    enum class Phase { accessibility, primarySelection, clipboardCheck, copyKey, copyWait, lateWatch };

    quint64 serial = 0;
    bool shortWait = false;
    std::shared_ptr<QPromise<std::optional<QString>>> promise;
    Phase phase = Phase::accessibility;
    bool answered = false;
    ClipboardSnapshot saved;
    quint64 clipboardChangesBefore = 0;
    int stepsLeft = pollSteps;
    std::unique_ptr<QTimer> timer;
};

TextSelection::TextSelection(QObject* parent) : QObject(parent)
{
    connect(&SelectionOwnership::shared(), &SelectionOwnership::ownerChanged, this,
            &TextSelection::onClipboardOwnerChanged);
    // A PRIMARY selection made before Quorvelin started is not the user's current selection.
    m_primarySeen = SelectionOwnership::shared().changeCount(QClipboard::Selection);
}

TextSelection::~TextSelection()
{
    // A capture still waiting keeps its caller informed: no answer.
    if (m_active && !m_active->answered) {
        m_active->promise->addResult(std::nullopt);
        m_active->promise->finish();
    }
    for (const auto& pending : m_pending) {
        pending->promise->addResult(std::nullopt);
        pending->promise->finish();
    }
}

TextSelection& TextSelection::shared()
{
    return SharedInstance<TextSelection>::get();
}

QFuture<std::optional<QString>> TextSelection::selectedText(bool shortWait)
{
    auto capture = std::make_unique<Capture>();
    capture->serial = ++m_captureSerial;
    capture->shortWait = shortWait;
    capture->promise = std::make_shared<QPromise<std::optional<QString>>>();
    capture->promise->start();
    QFuture<std::optional<QString>> future = capture->promise->future();
    m_pending.push_back(std::move(capture));
    updateCapturing();
    startNextCapture();
    return future;
}

void TextSelection::startNextCapture()
{
    if (m_active || m_pending.empty())
        return;
    m_active = std::move(m_pending.front());
    m_pending.pop_front();

    Capture* capture = m_active.get();
    capture->timer = std::make_unique<QTimer>();
    capture->timer->setSingleShot(true);
    capture->timer->setInterval(accessibilityWaitMs);
    connect(capture->timer.get(), &QTimer::timeout, this, [this] { readPrimaryOrCopy(); });
    capture->timer->start();

    const quint64 serial = capture->serial;
    AccessibilityReader::shared().selectedText().then(this, [this, serial](const AccessibilityReader::Result& result) {
        if (!m_active || m_active->serial != serial || m_active->phase != Capture::Phase::accessibility)
            return; // answered by the timeout already
        using Outcome = AccessibilityReader::Outcome;
        if (result.outcome == Outcome::passwordField) {
            answer(std::nullopt, std::nullopt);
            finishCapture();
            return;
        }
        if (result.outcome == Outcome::selection && result.text && !result.text->trimmed().isEmpty()) {
            answer(result.text, Road::accessibility);
            finishCapture();
            return;
        }
        readPrimaryOrCopy();
    });
}

void TextSelection::readPrimaryOrCopy()
{
    Capture* capture = m_active.get();
    if (!capture || capture->phase != Capture::Phase::accessibility)
        return;
    capture->timer->stop();
    capture->timer->disconnect();

    const quint64 primaryChanges = SelectionOwnership::shared().changeCount(QClipboard::Selection);
    if (primaryChanges == m_primarySeen) {
        startCopy();
        return;
    }
    m_primarySeen = primaryChanges;
    capture->phase = Capture::Phase::primarySelection;
    const quint64 serial = capture->serial;
    readPrimaryText().then(this, [this, serial](const std::optional<QString>& text) {
        if (!m_active || m_active->serial != serial || m_active->phase != Capture::Phase::primarySelection)
            return;
        if (text && !text->trimmed().isEmpty()) {
            answer(text, Road::primarySelection);
            finishCapture();
            return;
        }
        startCopy();
    });
}

QFuture<std::optional<QString>> TextSelection::readPrimaryText()
{
    // On X the owner is asked on a worker thread with a deadline: Qt's clipboard would wait for
    // a frozen owner on the main thread, seconds for every format it looks at.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QtConcurrent::run([] { return readPrimarySelectionText(primarySelectionWaitMs); });
    return QtFuture::makeReadyFuture(readPasteboardText(QClipboard::Selection));
}

void TextSelection::startCopy()
{
    Capture* capture = m_active.get();
    capture->phase = Capture::Phase::clipboardCheck;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::clipboard()->ownsClipboard()) {
        postCopy();
        return;
    }
    // Saving the clipboard asks its owner for every format on the main thread. An owner that does
    // not answer (a frozen application) would hold the main thread for seconds, and its content
    // could not be put back after the copy: then the copy is not made at all.
    const quint64 serial = capture->serial;
    QtConcurrent::run([] { return clipboardOwnerAnswers(clipboardOwnerWaitMs); })
        .then(this, [this, serial](bool answers) {
            if (!m_active || m_active->serial != serial || m_active->phase != Capture::Phase::clipboardCheck)
                return;
            if (!answers) {
                answer(std::nullopt, std::nullopt);
                finishCapture();
                return;
            }
            postCopy();
        });
}

void TextSelection::postCopy()
{
    Capture* capture = m_active.get();
    capture->phase = Capture::Phase::copyKey;
    capture->saved = ClipboardSnapshot::take(QClipboard::Clipboard);
    capture->clipboardChangesBefore = SelectionOwnership::shared().changeCount(QClipboard::Clipboard);
    const quint64 serial = capture->serial;
    KeyPoster::shared().postCopyOnMainQueue([this, serial](bool posted) {
        if (!m_active || m_active->serial != serial)
            return;
        if (!posted) {
            answer(std::nullopt, std::nullopt);
            finishCapture();
            return;
        }
        onCopyKeyPosted();
    });
}

void TextSelection::onCopyKeyPosted()
{
    Capture* capture = m_active.get();
    if (capture->phase != Capture::Phase::copyKey)
        return; // the copy landed while the key was on its way out
    capture->phase = Capture::Phase::copyWait;
    if (capture->shortWait) {
        capture->timer->setInterval(shortWaitMs);
        connect(capture->timer.get(), &QTimer::timeout, this, [this] { pollClipboard(); });
        capture->timer->start();
        return;
    }
    capture->timer->setInterval(pollIntervalMs);
    connect(capture->timer.get(), &QTimer::timeout, this, [this] { pollClipboard(); });
    pollClipboard(); // the first attempt at once, then one every step
}

void TextSelection::pollClipboard()
{
    Capture* capture = m_active.get();
    if (!capture)
        return;
    if (capture->phase == Capture::Phase::lateWatch) {
        finishCapture();
        return;
    }
    if (capture->phase != Capture::Phase::copyWait)
        return;
    if (SelectionOwnership::shared().changeCount(QClipboard::Clipboard) != capture->clipboardChangesBefore) {
        onClipboardOwnerChanged(QClipboard::Clipboard);
        return;
    }
    if (!capture->shortWait) {
        --capture->stepsLeft;
        QTextStream(stdout) << "=== Step count " << capture->stepsLeft << " capture-" << capture->serial << Qt::endl;
        if (capture->stepsLeft > 0) {
            capture->timer->start();
            return;
        }
    }
    // Nothing copied in time. A copy that still lands would clobber the clipboard: keep watching a
    // little longer so it can be undone.
    answer(std::nullopt, std::nullopt);
    capture->phase = Capture::Phase::lateWatch;
    capture->timer->setInterval(lateCopyWatchMs);
    capture->timer->start();
}

void TextSelection::onClipboardOwnerChanged(QClipboard::Mode mode)
{
    Capture* capture = m_active.get();
    if (mode != QClipboard::Clipboard || !capture)
        return;
    if (capture->phase != Capture::Phase::copyKey && capture->phase != Capture::Phase::copyWait &&
        capture->phase != Capture::Phase::lateWatch)
        return;
    const auto copied = readPasteboardText(QClipboard::Clipboard);
    capture->saved.restore();
    if (!capture->answered)
        answer(copied, copied ? std::optional<Road>(Road::simulatedCopy) : std::nullopt);
    finishCapture();
}

void TextSelection::answer(std::optional<QString> text, std::optional<Road> road)
{
    Capture* capture = m_active.get();
    if (!capture || capture->answered)
        return;
    capture->answered = true;
    if (road)
        m_lastRoad = road;
    capture->promise->addResult(std::move(text));
    capture->promise->finish();
}

void TextSelection::finishCapture()
{
    if (!m_active)
        return;
    answer(std::nullopt, std::nullopt);
    // This may run inside the timer's own timeout.
    m_active->timer->stop();
    m_active->timer->disconnect();
    m_active->timer.release()->deleteLater();
    // Whatever road answered, the PRIMARY selection seen now is no news for the next capture.
    m_primarySeen = SelectionOwnership::shared().changeCount(QClipboard::Selection);
    m_active.reset();
    updateCapturing();
    // Not re-entered from inside the handlers of the capture that just ended.
    QMetaObject::invokeMethod(this, &TextSelection::startNextCapture, Qt::QueuedConnection);
}

void TextSelection::updateCapturing()
{
    if (m_reportedCapturing == isCapturing())
        return;
    m_reportedCapturing = isCapturing();
    Q_EMIT capturingChanged(m_reportedCapturing);
}

QFuture<std::optional<TextSelection::Screenshot>> TextSelection::takeScreenshot(bool requiresText)
{
    ScreenshotRequest request{requiresText, std::make_shared<QPromise<std::optional<Screenshot>>>()};
    request.promise->start();
    QFuture<std::optional<Screenshot>> future = request.promise->future();
    m_pendingScreenshots.push_back(std::move(request));
    startNextScreenshot();
    return future;
}

void TextSelection::startNextScreenshot()
{
    if (m_screenshotRunning || m_pendingScreenshots.empty())
        return;
    m_screenshotRunning = true;
    ScreenshotRequest request = std::move(m_pendingScreenshots.front());
    m_pendingScreenshots.pop_front();

    const auto done = [this, promise = request.promise](std::optional<Screenshot> result) {
        promise->addResult(std::move(result));
        promise->finish();
        m_screenshotRunning = false;
        startNextScreenshot();
    };
    ScreenshotTool::capture().then(
        this, [this, done, requiresText = request.requiresText](std::optional<QImage> image) {
            if (!image) {
                done(std::nullopt);
                return;
            }
            recognizeText(*image).then(this, [done, requiresText, image = *image](std::optional<QString> text) {
                if (requiresText && !text)
                    done(std::nullopt);
                else
                    done(Screenshot{image, text.value_or(QString())});
            });
        });
}

QFuture<std::optional<QString>> TextSelection::recognizeText(const QImage& image)
{
    return TextReconition::text(image).then([](std::optional<QString> text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    });
}

QFuture<bool> TextSelection::copyTextFromScreenshot()
{
    return takeScreenshot(true).then(this, [](const std::optional<Screenshot>& screenshot) {
        if (!screenshot)
            return false;
        writePasteboardText(screenshot->text);
        return true;
    });
}
