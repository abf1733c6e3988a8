#pragma once

#include "platform/pasteboard.h"
#include "platform/selectioncapture.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

class AccessibilityReader;
class KeyPoster;
class SelectionOwnership;

// Gets text out of other applications without their help. The selection road asks AT-SPI for the
// focused element's selection; then, in a terminal emulator, takes the PRIMARY selection when the
// terminal holds it (a terminal's selection lives there, and no copy key is safe in a terminal);
// elsewhere it takes the PRIMARY selection when a program set it since the last capture, and at
// last posts the copy key and reads the clipboard, whose earlier content (every format of it) is
// put back. Other programs' selections are read off the main thread over an X connection of our
// own, each request with a deadline and all of one capture within a budget: an owner that does
// not answer costs at most that, and no copy is made when the clipboard's content could not be
// saved (it could not be put back). The screenshot road runs the interactive screenshot tool and
// recognises the text of the picture. Captures of each road run one at a time.
class TextSelection : public QObject, public SelectionCapture
{
    Q_OBJECT
    Q_PROPERTY(bool capturing READ isCapturing NOTIFY capturingChanged)
public:
    // How long the quick answer waits after the copy key, the polling of the patient answer, and
    // how long a copy that lands after the answer is still watched for (and undone).
    static constexpr int shortWaitMs = 50;
    static constexpr int pollIntervalMs = 100;
    static constexpr int pollSteps = 10;
    static constexpr int lateCopyWatchMs = 500;
    // A hung application must not hold up the capture longer than this.
    static constexpr int accessibilityWaitMs = 500;
    // How long the owner of a selection has to answer one request (a busy program is not taken for
    // a frozen one), and how long all the requests of one capture may take together.
    static constexpr int selectionRequestWaitMs = 750;
    static constexpr int selectionReadsWaitMs = 1000;
    // How long the content saved before a copy waits for Qt's clipboard to catch up with the copy.
    static constexpr int qtCatchUpWaitMs = 100;
    // Each of the waits above counts only time in which the programs it waits for could run: on a
    // busy machine their wait for a core is added, up to this many times the wait itself. A
    // program that is stopped or hung waits for no core and costs the plain time.
    static constexpr int maxCoreWaitFactor = 4;

    enum class Road { accessibility, primarySelection, simulatedCopy };
    Q_ENUM(Road)

    TextSelection(KeyPoster& keys, SelectionOwnership& ownership, AccessibilityReader& accessibility,
                  QObject* parent = nullptr);
    ~TextSelection() override;

    static TextSelection& shared();

    // Who holds the selections, as this capture counts them (and the compositor's data control
    // behind it, where there is one).
    [[nodiscard]] SelectionOwnership& ownership() const { return m_ownership; }

    // A selection capture runs or waits for its turn.
    [[nodiscard]] bool isCapturing() const { return m_active != nullptr || !m_pending.empty(); }

    // The selected text of the front application (untrimmed), or none. shortWait: answer 50 ms
    // after the copy key instead of polling for up to a second.
    QFuture<std::optional<QString>> selectedText(bool shortWait) override;

    // Which road answered the last selection capture that found text.
    [[nodiscard]] std::optional<Road> lastRoad() const { return m_lastRoad; }

    // The user's own screenshot command (see ScreenshotTool::commandLine); empty: a known tool.
    // The settings hold it; whoever owns this object hands it in.
    void setScreenshotCommand(QStringList command) { m_screenshotCommand = std::move(command); }
    [[nodiscard]] const QStringList& screenshotCommand() const { return m_screenshotCommand; }

    // An interactive screenshot and its recognised text; none when cancelled, and none without
    // text when requiresText is set. While an earlier one is still under way there is none, and
    // screenshotFailed() says what holds it up: its picture still being taken (the desktop or the
    // tool may be waiting for the user, or may never answer), or still being read.
    QFuture<std::optional<Screenshot>> takeScreenshot(bool requiresText) override;

    // The recognised text of an image, trimmed; none when there is none or it cannot be read.
    static QFuture<std::optional<QString>> recognizeText(const QImage& image);

    // A screenshot's text put on the clipboard. True when there was text to put there.
    QFuture<bool> copyTextFromScreenshot() override;

Q_SIGNALS:
    void capturingChanged(bool capturing);
    // A screenshot could not be taken (not the user's cancel): why, for the user.
    void screenshotFailed(const QString& reason);

private:
    struct Capture;
    void startNextCapture();
    void readPrimaryOrCopy();
    void readTerminalSelection();
    void readChangedPrimarySelection();
    void startCopy();
    void postCopy();
    void onCopyKeyPosted();
    void onClipboardOwnerChanged(QClipboard::Mode mode);
    void pollClipboard();
    void readCopiedText();
    void restoreClipboard();
    // Reads of other programs' selections: a job on a worker thread with an X connection of its own,
    // within what is left of the capture's budget for them (charged when it returns). Without X,
    // Qt's clipboard is read for the given selection instead.
    struct SelectionRead;
    using ReadJob = std::function<SelectionRead(X11SelectionConnection&, const QDeadlineTimer&)>;
    QFuture<SelectionRead> readOffMainThread(QClipboard::Mode mode, ClipboardSnapshot::Scope scope, ReadJob job);
    // Whether the answer to an asynchronous step still belongs to the running capture and phase.
    bool isCurrent(quint64 serial, int phase) const;
    void answer(std::optional<QString> text, std::optional<Road> road);
    void finishCapture();
    void updateCapturing();
    // Runs `expired` on the capture's timer once `ms` have passed, leaving out the time our main
    // thread, the X server and the front program spent waiting for a core.
    void startPatientWait(qint64 ms, const std::function<void()>& expired);

    // The picture of an interactive screenshot: the user's own command or a known tool, else on
    // Wayland the desktop's portal.
    QFuture<std::optional<QImage>> captureScreenshot();

    KeyPoster& m_keys;
    SelectionOwnership& m_ownership;
    AccessibilityReader& m_accessibility;
    QStringList m_screenshotCommand;
    std::deque<std::unique_ptr<Capture>> m_pending;
    std::unique_ptr<Capture> m_active;
    quint64 m_primarySeen = 0;
    quint64 m_qtClipboardNews = 0; // changes of the clipboard that Qt's clipboard has taken in
    std::optional<Road> m_lastRoad;
    quint64 m_captureSerial = 0;
    qint64 m_serverProcess = 0; // the X server's, once a read has seen it
    bool m_reportedCapturing = false;

    bool m_screenshotRunning = false;
    // The picture being taken, and by which tool (empty: the desktop's portal).
    QFuture<std::optional<QImage>> m_picture;
    QString m_pictureTool;
};
