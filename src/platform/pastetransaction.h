#pragma once

#include <QObject>
#include <QString>

// Text pasted into the focused program through the clipboard and that program's paste key, piece
// after piece, with the clipboard given back afterwards. KeyInjection::beginPaste starts one; over
// X11 it is a ClipboardPasteTransaction (x11pastetransaction.h), which tells how.
class PasteTransaction : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        clipboardNotTaken,  // the X server did not make us the clipboard's owner
        keyNotPosted,       // no keys can be typed into other programs here
        notFetched,         // the program did not fetch a paste in time
        clipboardTakenOver, // another program took the clipboard before a piece was fetched: its copy stays there
    };
    Q_ENUM(Failure)

    // Pastes the text after the pieces handed in before. Pieces that come while a paste is on its
    // way go together in the next one. Ignored once pasting failed.
    virtual void paste(const QString& text) = 0;
    // Drops the text not pasted yet; a paste on its way is still waited for.
    virtual void discardPending() = 0;
    // No more pieces: the clipboard is given back once the last paste was fetched. A piece handed
    // in before finished() still goes in.
    virtual void finish() = 0;
    // Whether a paste goes where the program's selection is (and replaces it), as in an editor;
    // a terminal emulator pastes at its prompt, whatever is selected on its screen.
    [[nodiscard]] virtual bool pastesOverSelection() const { return true; }

Q_SIGNALS:
    // The program fetched a paste of this many characters.
    void pasted(qsizetype length);
    // Nothing more is pasted; the clipboard is still given back (finished() follows).
    void failed(PasteTransaction::Failure failure);
    // The clipboard is back as it was (or as another program has since set it): it is over.
    void finished();

protected:
    using QObject::QObject;
};
