#pragma once

#include "app/viewmodel.h"
#include "providers/aipayload.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class ClipboardAccess;
class HistoryStack;
class HoveringViewModifier;
class MarkdownView;
class MessageView;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class RootViewModel;
class ThemePreference;

// One finished exchange of a conversation: the request as shown and its answer.
struct HistoryEntry
{
    QString id; // the request payload's identifier, upper case
    QString request;
    QString response;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The copy button of a bubble: puts the bubble's text on the clipboard as plain text.
class ResponseActionsView : public QToolButton
{
    Q_OBJECT
public:
    // A fixed text, copied to `clipboard`.
    ResponseActionsView(ClipboardAccess& clipboard, const QString& content, QWidget* parent = nullptr);
    // A text read when the button is pressed (a streaming answer is never copied before).
    ResponseActionsView(ClipboardAccess& clipboard, std::function<QString()> content, QWidget* parent = nullptr);

    [[nodiscard]] QString content() const { return m_content(); }

    // The symbol drawn on the button.
    static QString symbol() { return QStringLiteral("doc.on.clipboard"); }

private:
    void copy();
    ClipboardAccess& m_clipboard;
    std::function<QString()> m_content;
};

// One exchange drawn as two bubbles: the request at the trailing side, the answer (markdown)
// at the leading side, each with a copy button that shows while the pointer is over it.
class HistoryRow : public QWidget
{
    Q_OBJECT
public:
    // Requests longer than this show their beginning and an ellipsis; the copy button still
    // copies them whole.
    static constexpr qsizetype shownRequestLength = 4000;

    // `bubbleWidth`: the widest a bubble may be (see setMaximumBubbleWidth()).
    HistoryRow(ThemePreference& theme, ClipboardAccess& clipboard, const HistoryEntry& entry, int bubbleWidth,
               QWidget* parent = nullptr);

    [[nodiscard]] const HistoryEntry& entry() const { return m_entry; }
    [[nodiscard]] MessageView* requestBubble() const { return m_requestBubble; }
    [[nodiscard]] MessageView* responseBubble() const { return m_responseBubble; }
    [[nodiscard]] HoveringViewModifier* requestHover() const { return m_requestHover; }
    [[nodiscard]] HoveringViewModifier* responseHover() const { return m_responseHover; }

    // The widest a bubble may be, set by the conversation as its width changes.
    void setMaximumBubbleWidth(int width);

private:
    HistoryEntry m_entry;
    MessageView* m_requestBubble = nullptr;
    MessageView* m_responseBubble = nullptr;
    HoveringViewModifier* m_requestHover = nullptr;
    HoveringViewModifier* m_responseHover = nullptr;
    QLabel* m_request = nullptr;
    MarkdownView* m_response = nullptr;
};

// The conversation area of a run panel: the latest answer (streamed, rendered as markdown),
// then, once the conversation has more than one exchange, that answer in a bubble followed by
// the earlier exchanges, newest first, and a menu of bubble themes; below, the run's context
// as an editable text, or as an image preview with its scale when the model takes images.
//
// The view reads the run engine and never writes to it. The context is the host's: it is set
// with setInput() and an edit is announced with inputEdited(), for the host to store.
class ResponseView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool contextInputFocused READ isContextInputFocused WRITE setContextInputFocused NOTIFY
                   contextInputFocusedChanged)
public:
    using HistoryEntry = ::HistoryEntry;
    using HistoryRow = ::HistoryRow;
    using ActionsView = ::ResponseActionsView;

    // The prefix of a request that carried an image: a picture, a variation selector, a space.
    static const QString imageRequestPrefix;

    // Answers longer than this show their start and how long they are; the copy buttons still
    // copy them whole. A rendered answer holds some thirty bytes per character (the text
    // document keeps a layout per line and paragraph), so a very long answer would otherwise be
    // held many times over for as long as its conversation is kept.
    static constexpr qsizetype shownAnswerLength = 400000;
    // The markdown an answer is shown as: the answer itself, or, past shownAnswerLength, its
    // start up to a line break (an open code block closed) and a note of its length.
    [[nodiscard]] static QString answerMarkdown(const QString& answer);

    // The copy buttons write to `clipboard`, which outlives the view.
    ResponseView(RootViewModel& rootViewModel, ViewModel& viewModel, ClipboardAccess& clipboard,
                 QWidget* parent = nullptr);
    ~ResponseView() override;

    // The exchanges to show under the latest answer, newest first: every finished exchange of
    // `history` but the latest one (which is the latest answer), or all of them while a request
    // waits for its answer.
    [[nodiscard]] static QList<HistoryEntry> historyEntries(const QList<AIPayload>& history);
    [[nodiscard]] QList<HistoryEntry> historyEntries() const;

    // The panel's context. Setting it shows it; it is not announced back.
    [[nodiscard]] std::optional<ViewModel::Context> input() const { return m_input; }
    void setInput(const std::optional<ViewModel::Context>& input);
    // What the context editor shows of a text too long to lay out at once: the start of its lines,
    // read only, and how long the text is (the run still sends all of it). None when the text is
    // short enough to show and edit whole.
    [[nodiscard]] static std::optional<QString> contextPreview(const QString& text);

    // Whether the context's text editor has the keyboard focus. Setting it gives the editor the
    // focus only while it shows: hidden behind an image, it would take keys nobody sees.
    [[nodiscard]] bool isContextInputFocused() const;
    void setContextInputFocused(bool focused);
    // Gives the keyboard focus to what the context shows, its text or the scale of its image, and
    // scrolls it into view. False when the context shows nothing.
    bool focusContext();

    // The "theme" preference this view draws its bubbles in (shared with every other view).
    [[nodiscard]] ThemePreference& themePreference() const { return *m_theme; }

    // What the latest answer view shows now; none while it is hidden.
    [[nodiscard]] std::optional<QString> shownAnswer() const;
    [[nodiscard]] MarkdownView* answerView() const { return m_answer; }
    // The latest answer's bubble; none while the answer shows without one.
    [[nodiscard]] MessageView* answerBubble() const { return m_answerBubble; }
    [[nodiscard]] HoveringViewModifier* answerHover() const { return m_answerHover; }
    [[nodiscard]] QList<HistoryRow*> historyRows() const;
    [[nodiscard]] QToolButton* themeMenuButton() const { return m_themeMenu; }
    [[nodiscard]] QPlainTextEdit* contextEditor() const { return m_contextEditor; }
    [[nodiscard]] QSlider* visionScaleSlider() const { return m_scaleSlider; }
    [[nodiscard]] QLabel* visionScaleLabel() const { return m_scaleLabel; }
    // The image shown as the context's preview; none while the context shows as text.
    [[nodiscard]] std::optional<QImage> previewImage() const;
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

    // The image preview at `scale`: the image's size in points times the scale, rounded half
    // away from zero.
    [[nodiscard]] static QSize scaledSize(const QImage& image, float scale);
    // The image redrawn at `size` and decoded again; the image unscaled when that fails.
    [[nodiscard]] static QImage scaledPreview(const QImage& image, QSize size);

Q_SIGNALS:
    // The user edited the context text: the new context (identifier and image kept).
    void inputEdited(const std::optional<ViewModel::Context>& input);
    void contextInputFocusedChanged(bool focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildConversation();
    void buildContext();
    void onThinkingChanged();
    void onAnswerChanged();
    void onErrorChanged();
    void refreshAnswer(bool streaming);
    void showAnswer(bool shown);
    void refreshHistory();
    void setBubbled(bool bubbled);
    void refreshThemeMenu();
    void refreshContext();
    void refreshPreview();
    void refreshWidths();
    void refreshAnswerWidth();
    [[nodiscard]] int availableWidth() const;
    [[nodiscard]] int bubbleWidth() const;
    void editContextText();
    void revealFocusedContext();

    RootViewModel& m_root;
    ViewModel& m_viewModel;
    ClipboardAccess& m_clipboard;
    ThemePreference* m_theme = nullptr;
    std::optional<ViewModel::Context> m_input;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_conversationLayout = nullptr;
    QWidget* m_answerRow = nullptr;
    QVBoxLayout* m_answerLayout = nullptr;
    MarkdownView* m_answer = nullptr;
    MessageView* m_answerBubble = nullptr;
    HoveringViewModifier* m_answerHover = nullptr;
    HistoryStack* m_rows = nullptr;
    QList<HistoryRow*> m_historyRows;
    QWidget* m_themeLine = nullptr;
    QToolButton* m_themeMenu = nullptr;

    QWidget* m_textContext = nullptr;
    QPlainTextEdit* m_contextEditor = nullptr;
    bool m_settingEditorText = false;
    QString m_editorSource; // the context text the editor shows, whole or in preview
    QWidget* m_imageContext = nullptr;
    QLabel* m_scaleLabel = nullptr;
    QSlider* m_scaleSlider = nullptr;
    QWidget* m_previewWidget = nullptr;
    QImage m_previewImage;
    quint64 m_previewGeneration = 0;
    // The context control that took the focus from the keyboard: kept in view as the layout moves
    // it (a context just shown is placed only after the focus went to it, an answer above may
    // grow), until the user scrolls, a run starts or the focus leaves it.
    QPointer<QWidget> m_revealedControl;

    // The history as read so far. A turn only adds to it, and is read alone: the length and the
    // identities of the first and the last payload read tell whether the history still starts
    // with what was read.
    struct HistoryReading
    {
        qsizetype size = -1; // none read yet
        QUuid first;
        QUuid last;
        QList<HistoryEntry> exchanges;      // finished, oldest first
        std::optional<QString> pendingText; // a request that waits for its answer
        QString pendingId;

        void read(const AIPayload& payload);
        // How many of the exchanges show as rows: all but the latest, which is the latest
        // answer, unless a request waits.
        [[nodiscard]] qsizetype rowCount() const;
    };
    HistoryReading m_reading;

    // A failed run shows no answer unless it received text before failing.
    bool m_runOpen = false;
    bool m_runReceivedText = false;
    bool m_answerHidden = false;
    bool m_answerShown = false;
};
