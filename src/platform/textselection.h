#pragma once

#include "platform/pasteboard.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QTimer;

// Gets text out of other applications without their help. The selection road asks AT-SPI for the
// focused element's selection, then takes the PRIMARY selection when a program set it since the
// last capture, and at last posts the copy key and reads the clipboard, whose earlier content
// (every format of it) is put back; no copy is made when the clipboard's owner does not answer,
// since its content could not be put back. The screenshot road runs the interactive screenshot
// tool and recognises the text of the picture. Captures of each road run one at a time.
class TextSelection : public QObject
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
    // How long the owner of the PRIMARY selection has to hand over its text, and the owner of the
    // clipboard to tell its formats before it is saved (a busy program is not taken for a frozen one).
    static constexpr int primarySelectionWaitMs = 500;
    static constexpr int clipboardOwnerWaitMs = 1000;

    enum class Road { accessibility, primarySelection, simulatedCopy };
    Q_ENUM(Road)

    struct Screenshot
    {
        QImage image;
        QString text; // empty when no text was recognised
    };

    explicit TextSelection(QObject* parent = nullptr);
    ~TextSelection() override;

    static TextSelection& shared();

    // A selection capture runs or waits for its turn.
    [[nodiscard]] bool isCapturing() const { return m_active != nullptr || !m_pending.empty(); }

    // The selected text of the front application (untrimmed), or none. shortWait: answer 50 ms
    // after the copy key instead of polling for up to a second.
    QFuture<std::optional<QString>> selectedText(bool shortWait);

    // Which road answered the last selection capture that found text.
    [[nodiscard]] std::optional<Road> lastRoad() const { return m_lastRoad; }

    // An interactive screenshot and its recognised text; none when cancelled, and none without
    // text when requiresText is set.
    QFuture<std::optional<Screenshot>> takeScreenshot(bool requiresText);

    // The recognised text of an image, trimmed; none when there is none or it cannot be read.
    static QFuture<std::optional<QString>> recognizeText(const QImage& image);

    // A screenshot's text put on the clipboard. True when there was text to put there.
    QFuture<bool> copyTextFromScreenshot();

Q_SIGNALS:
    void capturingChanged(bool capturing);

private:
    struct Capture;
    void startNextCapture();
    void readPrimaryOrCopy();
    static QFuture<std::optional<QString>> readPrimaryText();
    void startCopy();
    void postCopy();
    void onCopyKeyPosted();
    void onClipboardOwnerChanged(QClipboard::Mode mode);
    void pollClipboard();
    void answer(std::optional<QString> text, std::optional<Road> road);
    void finishCapture();
    void updateCapturing();

    struct ScreenshotRequest
    {
        bool requiresText = false;
        std::shared_ptr<QPromise<std::optional<Screenshot>>> promise;
    };
    void startNextScreenshot();

    std::deque<std::unique_ptr<Capture>> m_pending;
    std::unique_ptr<Capture> m_active;
    quint64 m_primarySeen = 0;
    std::optional<Road> m_lastRoad;
    quint64 m_captureSerial = 0;
    bool m_reportedCapturing = false;

    std::deque<ScreenshotRequest> m_pendingScreenshots;
    bool m_screenshotRunning = false;
};
