#pragma once

#include "platform/keyposter.h"
#include "platform/pasteboard.h"
#include "platform/pastetransaction.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QMimeData;
struct xcb_selection_request_event_t;

// Nanoseconds each thread (by its id) spent ready to run and waiting for a processor.
using ThreadWaits = std::unordered_map<quint32, qint64>;

// The platform layer's own (KeyPoster::beginPaste makes it) and its tests': the rest of the
// program sees only PasteTransaction. Its code is in pastetransaction.cpp.

// The paste transaction over X11, Qt's clipboard and the key poster:
//   1. what the selections the paste key reads hold is saved, every format, read off the main
//      thread from the program that owns them (ClipboardSnapshot, as the capture does);
//   2. each piece goes on the clipboard, and on PRIMARY too where the key reads that (the xterm
//      family's Shift+Insert); the X server confirms that we own them; the paste key goes out. The
//      paste counts as fetched once the program that has the focus is done with it. It begins with
//      our answer to a request for a form of text we offer, of the selection the key reads, by that
//      program; any other request (TARGETS, TIMESTAMP, a form we refuse such as a GTK text buffer's
//      own, a clipboard manager reading every new owner) is not the paste. How it ends depends on
//      the program:
//        - GTK, Qt and the terminals read the text once and ask nothing more: done once they asked
//          nothing for settleMs;
//        - Chromium (and whatever embeds it) reads a paste in rounds: its browser process asks
//          once for each clipboard call of the page and of its editor, for the forms on offer
//          (TARGETS) and for the text (a paste handler's getData, then the editor's own read),
//          the same requests in the same order at every paste into a page (17 for a textarea
//          whose paste handler reads the clipboard), as far apart as the page's scripts and a
//          busy machine make them. It still asks for the forms after its last read of the text,
//          and a paste during which the owner changes is dropped whole: the count of requests,
//          not the reads of text, tells when it is over. Such a program, told by its asking
//          again after it had the text, is done once it made as many requests as its pastes
//          before made most often and then asked nothing for settleMs; when it asked fewer times,
//          only after fetchTimeoutMs of quiet (a busy browser stalls half a second and more within
//          a paste); at its first paste, after roundsQuietMs of quiet. What is learned is kept
//          for the window while this process runs.
//      A program that asks for a form that only the content before ours had is refused: it went by
//      a list of forms it read from the owner before us. LibreOffice reads the list again when the
//      clipboard's owner changes, but takes the one it read in the last two seconds instead, and
//      keeps that until the next change (and a busy LibreOffice takes seconds over a refusal).
//      Once that list is out of date, the piece is offered again (a new ownership), and the paste
//      key goes once the program asked for the forms of that one, not for the old ones again;
//      Then the next piece, one paste at a time;
//   3. once the last paste was fetched, or one was not fetched in time, the saved content is put
//      back, unless another program took the selection meanwhile.
// Another program that takes a selection during the insertion (the user copies something) ends it:
// no piece goes over that newer copy and no paste key fetches it; the copy stays. A copy made once
// the program fetched every piece handed in cuts nothing short: no failure, and the copy stays
// too. Until the saved content is back, it is also kept on disk (ClipboardKeeper), so that a crash
// does not lose it.
// Every ownership is taken with a time of the X server later than the requests answered so far:
// a program that asks late, with the time of a paste key whose paste is over, is refused (by
// Qt's clipboard, which refuses requests older than its ownership) instead of being handed the
// next piece, or the user's own clipboard.
class ClipboardPasteTransaction : public PasteTransaction, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // A paste not fetched within this has failed.
    static constexpr int fetchTimeoutMs = 1500;
    // The owner of the clipboard hands over its content within this, or is taken for frozen: its
    // content cannot be put back then.
    static constexpr int ownerWaitMs = 1000;
    // A program that fetched a paste and asked nothing more for this long is done with it.
    static constexpr int settleMs = 50;
    // A program that reads a paste in rounds, with no count of rounds to go by, is done with it
    // once it asked nothing for this long: the gap between two rounds of a busy browser.
    static constexpr int roundsQuietMs = 500;
    // A program that asked for a form only the content before ours had is offered the piece again
    // after this: how long LibreOffice goes by the list of forms it read from an earlier owner.
    static constexpr int staleFormsMs = 2050;
    // How often a piece is offered again to such a program before its paste counts as not fetched.
    static constexpr int staleOffers = 4;

    // Starts saving at once: the paste key is that of the window that has the focus now.
    explicit ClipboardPasteTransaction(KeyPoster& keys, QObject* parent = nullptr);
    ~ClipboardPasteTransaction() override;

    void paste(const QString& text) override;
    void discardPending() override;
    void finish() override;

    [[nodiscard]] PasteKey pasteKey() const { return m_key; }
    [[nodiscard]] bool pastesOverSelection() const override { return m_key == PasteKey::ctrlV; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    enum class Phase { idle, stamping, posting, reoffering, fetching, settling, done };
    enum class SaveState { saving, saved, unrestorable };
    enum class KeepState { notYet, keeping, kept };
    struct Selection
    {
        Selection(QClipboard::Mode selectionMode, quint32 selectionAtom) : mode(selectionMode), atom(selectionAtom) {}
        QClipboard::Mode mode = QClipboard::Clipboard;
        quint32 atom = 0;
        SaveState state = SaveState::saving;
        ClipboardSnapshot saved;
        quint32 ownerAtSave = 0;  // the owner whose content was saved
        QPointer<QMimeData> ours; // what we put there last
        bool held = false;        // the X server made us its owner for a piece
        quint32 pieceOwner = 0;   // our window that owns it for the piece
    };

    void save(std::size_t index);
    void advance();
    void stamp();
    void stamped();
    void writePiece();
    void postKey();
    // The program asked for a form that only the content before ours had.
    void staleFormsAsked();
    void posted(bool ok);
    // The forms of the saved content that our pieces are not offered in.
    void learnSavedForms();
    // Answers a request for the marks of passing content, whatever piece it was asked of.
    bool answerMark(const xcb_selection_request_event_t& request);
    void fetched();
    void startQuiet();
    void quietEnded();
    [[nodiscard]] int quietMs() const;
    // The program asked again after it had the text, at this paste or at one before.
    [[nodiscard]] bool readsInRounds() const;
    bool fromFrontProgram(quint32 requestor);
    void fail(Failure failure);
    void restore();
    void takenOver();
    [[nodiscard]] bool ownsNow(const Selection& selection) const;
    [[nodiscard]] quint32 ownerNow(const Selection& selection) const;
    // No other program took a selection since it was saved or since our last piece went there.
    [[nodiscard]] bool selectionsStillOurs() const;

    KeyPoster& m_keys;
    PasteKey m_key = PasteKey::ctrlV;
    std::vector<Selection> m_selections;  // the clipboard first; PRIMARY after it when written
    quint32 m_readAtom = 0;               // the selection the paste key reads
    std::optional<quint32> m_frontClient; // whose window has the focus, as X numbers clients
    std::optional<quint32> m_frontWindow; // the window that has the focus
    quint32 m_frontProcess = 0;           // its process, 0 when unknown
    std::unordered_map<quint32, quint32> m_processOfClient;
    quint32 m_clientMask = 0;

    Phase m_phase = Phase::idle;
    QString m_pending;
    QString m_piece;
    bool m_finishing = false;
    bool m_failed = false;
    int m_attempts = 0;
    KeepState m_keep = KeepState::notYet;
    quint32 m_pieceOwner = 0; // our window that holds the pieces

    // The X side: Qt's own connection, which owns the selections and answers their requests.
    std::vector<quint32> m_textTargets; // the forms of text our pieces are offered in
    quint32 m_stampWindow = 0;
    quint32 m_stampAtom = 0;
    quint32 m_stampTime = 0;              // the X server's time of the latest stamp
    std::optional<quint32> m_lastRequest; // the time of the latest request of a paste
    int m_requests = 0;                   // the program's requests since the paste key
    bool m_askedAfterText = false;        // the program asked more after it had the text
    QElapsedTimer m_keyPosted;
    QTimer m_stampTimeout;
    QTimer m_fetchTimeout;
    QTimer m_settle;
    // The focused program's threads, once it reads in rounds.
    std::vector<quint32> m_frontThreads;
    ThreadWaits m_waitsAtQuiet; // their threads' waits for a processor as the quiet began
    int m_quietLeftMs = 0;      // how much longer a quiet may still be drawn out
    QTimer m_offerAgain;        // the piece offered again, for a program that went by an out-of-date list of forms
    QTimer m_formsAsked;        // how long the piece offered again waits for the program to ask for its forms
    int m_offersAgain = 0;
    bool m_reoffer = false;
    bool m_savedFormsKnown = false;
    QSet<quint32> m_savedOnlyForms;                         // forms the saved content had and our pieces have not
    std::vector<std::pair<quint32, QString>> m_markTargets; // the marks of passing content
    std::optional<quint32> m_firstPieceTime;                // the X server's time of our first ownership
};
