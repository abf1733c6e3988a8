#pragma once

#include <QString>
#include <QWidget>

class ViewModel;

// Tells a screen reader when an answer starts to arrive and when it is complete, as a person
// who sees the panel would notice. Nothing is drawn: it is a notification object on the
// accessibility bus that shows itself, with its text as its name, at each of those moments
// (screen readers speak a notification as it shows). A failure is not told here: the error alert
// says it.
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
    bool m_running = false;
    bool m_arrived = false;
};
