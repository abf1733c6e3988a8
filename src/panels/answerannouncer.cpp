#include "panels/answerannouncer.h"

#include "app/viewmodel.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace {

// One message: hidden until it is told, and hidden for itself once the view around it leaves the
// screen, so that the view's coming back does not show it again.
class Notice final : public QWidget
{
public:
    Notice(const QString& text, QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(0, 0);
        setAccessibleName(text);
        setVisible(false);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        if (!isHidden())
            setVisible(false);
    }
};

QAccessibleInterface* noticeFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QWidget")) {
        if (auto* notice = dynamic_cast<Notice*>(object))
            return new QAccessibleWidget(notice, QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

AnswerAnnouncer::AnswerAnnouncer(ViewModel& viewModel, QWidget* parent) : QWidget(parent), m_viewModel(viewModel)
{
    static const bool exposed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    Q_UNUSED(exposed)
    setObjectName(QStringLiteral("answerAnnouncer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    connect(&m_viewModel, &ViewModel::isThinkingChanged, this, &AnswerAnnouncer::followThinking);
    connect(&m_viewModel, &ViewModel::aiResultChanged, this, &AnswerAnnouncer::followAnswer);
}

void AnswerAnnouncer::followThinking()
{
    if (m_viewModel.isThinking()) {
        m_running = true;
        m_arrived = false;
        return;
    }
    if (!m_running)
        return;
    m_running = false;
    if (!m_arrived)
        return; // a run that brought no text has nothing to tell here
    // A failure is reported right after the run stops thinking: wait for that moment to pass.
    QTimer::singleShot(0, this, [this] {
        if (!m_running && !m_viewModel.errorDescription())
            announce(tr("Answer complete"));
    });
}

void AnswerAnnouncer::followAnswer()
{
    if (!m_running || m_arrived)
        return;
    const std::optional<QString> answer = m_viewModel.aiResult();
    if (!answer || answer->isEmpty() || *answer == ViewModel::waitingText)
        return;
    m_arrived = true;
    announce(tr("Answer arriving"));
}

void AnswerAnnouncer::announce(const QString& text)
{
    m_announcement = text;
    QWidget*& notice = m_notices[text];
    if (!notice)
        notice = new Notice(text, this);
    for (QWidget* other : std::as_const(m_notices)) {
        if (other != notice)
            other->hide();
    }
    if (notice->isVisible()) {
        // Still on screen since it was told before: told once more.
        if (QAccessible::isActive()) {
            QAccessibleEvent shown(notice, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&shown);
        }
    } else if (window()->isVisible()) {
        // Shows now, or with the conversation when that is still to show (the first piece of an
        // answer brings it).
        notice->show();
    }
    Q_EMIT announced(text);
}
