#include "platform/textselection.h"

#include "platform/accessibilityreader.h"
#include "platform/corewait.h"
#include "platform/desktopstate.h"
#include "platform/keyposter.h"
#include "platform/platformlog.h"
#include "platform/portalscreenshot.h"
#include "platform/screenshottool.h"
#include "platform/selectionownership.h"
#include "platform/textrecognition.h"
#include "platform/waylanddatacontrol.h"
#include "store/sharedinstance.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QtConcurrent>

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The earlier of the whole read's deadline and one request's.
QDeadlineTimer requestDeadline(const QDeadlineTimer& overall)
{
    const QDeadlineTimer request(TextSelection::selectionRequestWaitMs);
    return overall.deadlineNSecs() < request.deadlineNSecs() ? overall : request;
}

} // namespace

struct TextSelection::SelectionRead
{
    ClipboardSnapshot::Result result;
    // The program the user works in holds PRIMARY and did not answer: a copy key would go to a
    // program that does not read its keys either.
    bool frontIsFrozen = false;
    // The time the requests were given beyond their deadlines for the wait for a core.
    qint64 coreWaitGivenMs = 0;
    qint64 serverProcess = 0;
    qint64 frontProcess = 0;
};

struct TextSelection::Capture
{
    enum Phase {
        accessibility,
        primarySelection,
        snapshot,
        copyKey,
        copyWait,
        readCopy,
        lateWatch,
        restore,
        finishing
    };

    quint64 serial = 0;
    bool shortWait = false;
    std::shared_ptr<QPromise<std::optional<QString>>> promise;
    Phase phase = accessibility;
    bool answered = false;
    ClipboardSnapshot saved;
    quint64 clipboardChangesBefore = 0;
    quint64 qtClipboardNewsBefore = 0;
    qint64 frontProcess = 0; // the program the copy key goes to, when known
    std::unique_ptr<QTimer> timer;
    std::shared_ptr<PatientDeadline> patience; // of the wait on the timer
    // What is left of the time the requests to other programs may take.
    qint64 readsBudgetMs = selectionReadsWaitMs;
    QElapsedTimer started;
};

TextSelection::TextSelection(KeyPoster& keys, SelectionOwnership& ownership, AccessibilityReader& accessibility,
                             QObject* parent)
    : QObject(parent), m_keys(keys), m_ownership(ownership), m_accessibility(accessibility)
{
    connect(&m_ownership, &SelectionOwnership::ownerChanged, this, &TextSelection::onClipboardOwnerChanged);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_qtClipboardNews;
    });
    // A PRIMARY selection made before Quorvelin started is not the user's current selection
    // (except in a terminal, which holds its selection there).
    m_primarySeen = m_ownership.changeCount(QClipboard::Selection);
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

bool TextSelection::isCurrent(quint64 serial, int phase) const
{
    return m_active && m_active->serial == serial && m_active->phase == phase;
}

void TextSelection::startNextCapture()
{
    if (m_active || m_pending.empty())
        return;
    m_active = std::move(m_pending.front());
    m_pending.pop_front();

    Capture* capture = m_active.get();
    capture->started.start();
    capture->timer = std::make_unique<QTimer>();
    capture->timer->setSingleShot(true);
    startPatientWait(accessibilityWaitMs, [this] { readPrimaryOrCopy(); });

    const quint64 serial = capture->serial;
    m_accessibility.selectedText().then(this, [this, serial](const AccessibilityReader::Result& result) {
        if (!isCurrent(serial, Capture::accessibility))
            return; // answered by the timeout already
        using Outcome = AccessibilityReader::Outcome;
        if (result.outcome == Outcome::passwordField) {
            answer(std::nullopt, std::nullopt);
            finishCapture();
            return;
        }
        if (result.outcome == Outcome::selection && !isBlank(result.text)) {
            answer(result.text, Road::accessibility);
            finishCapture();
            return;
        }
        readPrimaryOrCopy();
    });
}

QFuture<TextSelection::SelectionRead> TextSelection::readOffMainThread(QClipboard::Mode mode,
                                                                       ClipboardSnapshot::Scope scope, ReadJob job)
{
    Capture* capture = m_active.get();
    const QDeadlineTimer deadline(qMax<qint64>(capture->readsBudgetMs, 0));
    QElapsedTimer spent;
    spent.start();
    QFuture<SelectionRead> read;
    if (onX11()) {
        read = QtConcurrent::run([job = std::move(job), deadline] {
            X11SelectionConnection connection;
            if (!connection.isConnected())
                return SelectionRead{};
            SelectionRead result = job(connection, deadline);
            result.coreWaitGivenMs = connection.coreWaitGivenMs();
            result.serverProcess = connection.serverProcess();
            return result;
        });
    } else if (WaylandDataControl* dataControl = m_ownership.dataControl();
               mode == QClipboard::Selection && dataControl && dataControl->isAvailable()) {
        // Qt's clipboard has the primary selection only while one of our windows has the focus.
        read = dataControl->readPrimaryText(requestDeadline(deadline)).then([](ClipboardSnapshot::Result result) {
            return SelectionRead{std::move(result), false};
        });
    } else {
        read = ClipboardSnapshot::read(mode, scope, deadline, selectionRequestWaitMs)
                   .then([](ClipboardSnapshot::Result result) {
                       return SelectionRead{std::move(result), false};
                   });
    }
    return read.then(this, [this, serial = capture->serial, spent](SelectionRead result) {
        if (result.serverProcess != 0)
            m_serverProcess = result.serverProcess;
        // What the owners took; their wait for a core on a busy machine is not theirs.
        if (m_active && m_active->serial == serial)
            m_active->readsBudgetMs -= qMax<qint64>(0, spent.elapsed() - result.coreWaitGivenMs);
        if (!result.result.isComplete()) {
            qCInfo(lcCapture) << "A selection's owner gave no answer:" << selectionReadStatusName(result.result.status)
                              << "after" << spent.elapsed() << "ms";
        }
        return result;
    });
}

void TextSelection::readPrimaryOrCopy()
{
    Capture* capture = m_active.get();
    if (!capture || capture->phase != Capture::accessibility)
        return;
    capture->timer->stop();
    capture->timer->disconnect();
    capture->patience.reset();

    if (onX11() && m_keys.focusedWindowIsTerminal()) {
        readTerminalSelection();
        return;
    }
    const quint64 primaryChanges = m_ownership.changeCount(QClipboard::Selection);
    if (primaryChanges == m_primarySeen) {
        startCopy();
        return;
    }
    m_primarySeen = primaryChanges;
    readChangedPrimarySelection();
}

void TextSelection::readTerminalSelection()
{
    // Every X terminal puts its selection on PRIMARY. When the terminal holds it, it is the current
    // selection, whether or not it changed since the last capture; otherwise there is none.
    Capture* capture = m_active.get();
    capture->phase = Capture::primarySelection;
    const quint64 serial = capture->serial;
    readOffMainThread(QClipboard::Selection, ClipboardSnapshot::Scope::text,
                      [](X11SelectionConnection& connection, const QDeadlineTimer& deadline) {
                          if (!connection.focusedClientOwns(X11Selection::primary))
                              return SelectionRead{{SelectionReadStatus::noOwner, {}}, false};
                          return SelectionRead{ClipboardSnapshot::readX11(connection, QClipboard::Selection,
                                                                          ClipboardSnapshot::Scope::text, deadline,
                                                                          selectionRequestWaitMs),
                                               false};
                      })
        .then(this, [this, serial](const SelectionRead& read) {
            if (!isCurrent(serial, Capture::primarySelection))
                return;
            const auto text = read.result.snapshot.text();
            answer(isBlank(text) ? std::nullopt : text,
                   isBlank(text) ? std::nullopt : std::optional(Road::primarySelection));
            finishCapture();
        });
}

void TextSelection::readChangedPrimarySelection()
{
    Capture* capture = m_active.get();
    capture->phase = Capture::primarySelection;
    const quint64 serial = capture->serial;
    readOffMainThread(QClipboard::Selection, ClipboardSnapshot::Scope::text,
                      [](X11SelectionConnection& connection, const QDeadlineTimer& deadline) {
                          SelectionRead read{ClipboardSnapshot::readX11(connection, QClipboard::Selection,
                                                                        ClipboardSnapshot::Scope::text, deadline,
                                                                        selectionRequestWaitMs),
                                             false};
                          read.frontIsFrozen = read.result.status == SelectionReadStatus::timedOut &&
                                               connection.focusedClientOwns(X11Selection::primary);
                          return read;
                      })
        .then(this, [this, serial](const SelectionRead& read) {
            if (!isCurrent(serial, Capture::primarySelection))
                return;
            if (read.frontIsFrozen) {
                qCInfo(lcCapture) << "The front application holds PRIMARY and gives no answer: no copy";
                answer(std::nullopt, std::nullopt);
                finishCapture();
                return;
            }
            const auto text = read.result.snapshot.text();
            if (!isBlank(text)) {
                answer(text, Road::primarySelection);
                finishCapture();
                return;
            }
            startCopy();
        });
}

void TextSelection::startCopy()
{
    // The clipboard's content is saved first, every format of it, so that it can be put back after
    // the copy. When that cannot be done (its owner does not answer), no copy is made at all. Nor
    // is one made into a front application that holds PRIMARY and does not answer for it.
    Capture* capture = m_active.get();
    capture->phase = Capture::snapshot;
    const quint64 serial = capture->serial;
    readOffMainThread(QClipboard::Clipboard, ClipboardSnapshot::Scope::everything,
                      [](X11SelectionConnection& connection, const QDeadlineTimer& deadline) {
                          if (connection.focusedClientOwns(X11Selection::primary)) {
                              SelectionReadStatus status = SelectionReadStatus::failed;
                              connection.targets(X11Selection::primary, requestDeadline(deadline), status);
                              if (status == SelectionReadStatus::timedOut)
                                  return SelectionRead{{SelectionReadStatus::timedOut, {}}, true};
                          }
                          SelectionRead read{ClipboardSnapshot::readX11(connection, QClipboard::Clipboard,
                                                                        ClipboardSnapshot::Scope::everything, deadline,
                                                                        selectionRequestWaitMs),
                                             false};
                          read.frontProcess = connection.focusedProcess();
                          return read;
                      })
        .then(this, [this, serial](const SelectionRead& read) {
            if (!isCurrent(serial, Capture::snapshot))
                return;
            if (!read.result.isComplete()) {
                answer(std::nullopt, std::nullopt);
                finishCapture();
                return;
            }
            m_active->saved = read.result.snapshot;
            m_active->frontProcess = read.frontProcess;
            postCopy();
        });
}

void TextSelection::postCopy()
{
    Capture* capture = m_active.get();
    capture->phase = Capture::copyKey;
    capture->clipboardChangesBefore = m_ownership.changeCount(QClipboard::Clipboard);
    capture->qtClipboardNewsBefore = m_qtClipboardNews;
    const quint64 serial = capture->serial;
    m_keys.postCopy([this, serial](bool posted) {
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
    if (capture->phase != Capture::copyKey)
        return; // the copy landed while the key was on its way out
    capture->phase = Capture::copyWait;
    // The wait is for the front program to copy; the timer only looks now and then.
    startPatientWait(capture->shortWait ? shortWaitMs : pollSteps * pollIntervalMs, [this] { pollClipboard(); });
    if (!capture->shortWait)
        pollClipboard(); // the first attempt at once, then one every step
}

void TextSelection::pollClipboard()
{
    Capture* capture = m_active.get();
    if (!capture)
        return;
    if (capture->phase == Capture::lateWatch) {
        finishCapture();
        return;
    }
    if (capture->phase != Capture::copyWait)
        return;
    if (m_ownership.changeCount(QClipboard::Clipboard) != capture->clipboardChangesBefore) {
        readCopiedText();
        return;
    }
    if (const qint64 left = capture->patience ? capture->patience->remainingTime() : 0; left > 0) {
        capture->timer->start(int(qMin<qint64>(left, pollIntervalMs)));
        return;
    }
    // Nothing copied in time. A copy that still lands would clobber the clipboard: keep watching a
    // little longer so it can be undone.
    answer(std::nullopt, std::nullopt);
    capture->phase = Capture::lateWatch;
    startPatientWait(lateCopyWatchMs, [this] { pollClipboard(); });
}

void TextSelection::onClipboardOwnerChanged(QClipboard::Mode mode)
{
    Capture* capture = m_active.get();
    if (mode != QClipboard::Clipboard || !capture)
        return;
    if (capture->phase == Capture::copyKey || capture->phase == Capture::copyWait) {
        readCopiedText();
    } else if (capture->phase == Capture::lateWatch) {
        capture->phase = Capture::restore;
        restoreClipboard();
    }
}

void TextSelection::restoreClipboard()
{
    // Qt's clipboard takes ownership with the time of the last X event it has seen; until it has
    // seen the copy's new owner, the X server would refuse the content put back. Both connections
    // hear of the new owner at once, so this waits a moment at most.
    Capture* capture = m_active.get();
    const auto finish = [this, serial = capture->serial] {
        if (!m_active || m_active->serial != serial || m_active->phase != Capture::restore)
            return;
        m_active->phase = Capture::finishing; // the restore tells Qt's clipboard of our own change
        m_active->saved.restore();
        finishCapture();
    };
    if (m_qtClipboardNews != capture->qtClipboardNewsBefore) {
        finish();
        return;
    }
    startPatientWait(qtCatchUpWaitMs, finish);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, capture->timer.get(), finish);
}

void TextSelection::readCopiedText()
{
    Capture* capture = m_active.get();
    capture->phase = Capture::readCopy;
    capture->timer->stop();
    capture->patience.reset();
    const quint64 serial = capture->serial;
    readOffMainThread(QClipboard::Clipboard, ClipboardSnapshot::Scope::text,
                      [](X11SelectionConnection& connection, const QDeadlineTimer& deadline) {
                          return SelectionRead{ClipboardSnapshot::readX11(connection, QClipboard::Clipboard,
                                                                          ClipboardSnapshot::Scope::text, deadline,
                                                                          selectionRequestWaitMs),
                                               false};
                      })
        .then(this, [this, serial](const SelectionRead& read) {
            if (!isCurrent(serial, Capture::readCopy))
                return;
            const auto copied = read.result.snapshot.text();
            answer(copied, copied ? std::optional<Road>(Road::simulatedCopy) : std::nullopt);
            m_active->phase = Capture::restore;
            restoreClipboard();
        });
}

void TextSelection::answer(std::optional<QString> text, std::optional<Road> road)
{
    Capture* capture = m_active.get();
    if (!capture || capture->answered)
        return;
    capture->answered = true;
    if (road)
        m_lastRoad = road;
    qCDebug(lcCapture) << "Capture" << capture->serial << "answered after" << capture->started.elapsed()
                       << "ms:" << (text ? text->size() : -1) << "characters by" << (road ? int(*road) : -1);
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
    m_primarySeen = m_ownership.changeCount(QClipboard::Selection);
    m_active.reset();
    updateCapturing();
    // Not re-entered from inside the handlers of the capture that just ended.
    QMetaObject::invokeMethod(this, &TextSelection::startNextCapture, Qt::QueuedConnection);
}

void TextSelection::startPatientWait(qint64 ms, const std::function<void()>& expired)
{
    Capture* capture = m_active.get();
    capture->timer->stop();
    capture->timer->disconnect();
    auto patience = std::make_shared<PatientDeadline>(ms, maxCoreWaitFactor * ms);
    // Our main thread takes in the copy's news; the other threads are not waited for here.
    patience->watch(QCoreApplication::applicationPid());
    if (m_serverProcess != 0)
        patience->watchProcess(m_serverProcess);
    if (capture->frontProcess != 0)
        patience->watchProcess(capture->frontProcess);
    capture->patience = patience;
    QTimer* timer = capture->timer.get();
    connect(timer, &QTimer::timeout, this, [this, timer, patience, expired] {
        if (!m_active || m_active->patience != patience)
            return;
        if (m_active->phase == Capture::copyWait) {
            expired(); // the polling looks at the time left itself
            return;
        }
        if (const qint64 left = patience->remainingTime(); left > 0) {
            timer->start(int(left));
            return;
        }
        expired();
    });
    timer->start(int(ms));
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
    if (m_screenshotRunning) {
        // One at a time, and none queued: a queued one would start only once that one ends, which
        // may be never while its picture is being taken. The user hears now why nothing happens
        // and what holds it up, and asks again once that one is done.
        QString reason;
        if (m_picture.isFinished()) {
            reason = QStringLiteral("The picture taken before is still being read: try again in a moment.");
            qCInfo(lcCapture) << "No screenshot: the one before is still being read";
        } else {
            reason = m_pictureTool.isEmpty()
                         ? QStringLiteral("The desktop is still taking the screenshot asked for before: finish or "
                                          "cancel it there, then try again.")
                         : QStringLiteral("The screenshot tool \"%1\" is still running from before: finish or "
                                          "cancel that screenshot, then try again.")
                               .arg(m_pictureTool);
            qCInfo(lcCapture) << "No screenshot: one is still being taken";
        }
        Q_EMIT screenshotFailed(reason);
        return QtFuture::makeReadyFuture(std::optional<Screenshot>());
    }
    m_screenshotRunning = true;
    auto promise = std::make_shared<QPromise<std::optional<Screenshot>>>();
    promise->start();
    const auto done = [this, promise](std::optional<Screenshot> result) {
        // Over before its caller hears of it: a caller that asks for the next one at once is not
        // told that this one still runs.
        m_screenshotRunning = false;
        promise->addResult(std::move(result));
        promise->finish();
    };
    captureScreenshot().then(this, [this, done, requiresText](std::optional<QImage> image) {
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
    return promise->future();
}

QFuture<std::optional<QImage>> TextSelection::captureScreenshot()
{
    const auto failed = [this](const QString& reason) {
        qCInfo(lcCapture) << "No screenshot:" << reason;
        Q_EMIT screenshotFailed(reason);
    };
    // A Wayland desktop lets no program read the screen: only the desktop itself takes screenshots.
    if (!waylandSession() || (!m_screenshotCommand.isEmpty() && !m_screenshotCommand.first().isEmpty())) {
        const std::optional<QStringList> tool =
            ScreenshotTool::commandLine(ScreenshotTool::outputFilePath(), m_screenshotCommand);
        m_pictureTool = tool ? tool->first() : QString();
        m_picture = ScreenshotTool::capture(m_screenshotCommand, failed);
        return m_picture;
    }
    m_pictureTool.clear();
    m_picture = PortalScreenshot::capture().then(this, [failed](const PortalScreenshot::Outcome& outcome) {
        if (outcome.failure)
            failed(*outcome.failure);
        return outcome.image;
    });
    return m_picture;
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
