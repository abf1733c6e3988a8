#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class ViewModel;

// Tells a screen reader when an answer starts to arrive and when it is complete, as a person
// who sees the panel would notice. Nothing is drawn: each message is a notification object on
// the accessibility bus, named by its text, that shows itself at its moment (screen readers
// speak a notification as it shows). A failure is not told here: the error alert says it.
//
// A message's object keeps its name, so a reader that gets to it late (busy with a burst of
// other news) still reads what it said, and one message is on screen at a time. A message shows
// only when it is told, never with the view around it coming back: once that view leaves the
// screen (the panel hides, the conversation gives way to the empty state) it stays hidden until
// it is told again, so old news is not told twice.
class AnswerAnnouncer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString announcement READ announcement NOTIFY announced)
public:
    AnswerAnnouncer(ViewModel& viewModel, QWidget* parent);

    [[nodiscard]] QString announcement() const { return m_announcement; }

Q_SIGNALS:
    void announced(const QString& text);

private:
    void followThinking();
    void followAnswer();
    void announce(const QString& text);

    ViewModel& m_viewModel;
    QString m_announcement;
    QHash<QString, QWidget*> m_notices; // by text; children
    bool m_running = false;
    bool m_arrived = false;
};
