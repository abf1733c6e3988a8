#include "panels/answerannouncer.h"

#include "app/viewmodel.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace {

QAccessibleInterface* announcerFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("AnswerAnnouncer")) {
        if (auto* announcer = qobject_cast<AnswerAnnouncer*>(object))
            return new QAccessibleWidget(announcer, QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

AnswerAnnouncer::AnswerAnnouncer(ViewModel& viewModel, QWidget* parent) : QWidget(parent), m_viewModel(viewModel)
{
    static const bool exposed = [] {
        QAccessible::installFactory(announcerFactory);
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
    setAccessibleName(text);
    if (QAccessible::isActive() && isVisible()) {
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    Q_EMIT announced(text);
}
