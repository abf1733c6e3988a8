/*
 * Turns a ring of twelve strokes by animating a step from 0 to 12 once a second, looping without
 * end, and repaints only when the whole step changes. The animation runs from the show event to
 * the hide event, so isSpinning follows whether the widget is shown. Each stroke fades by how far
 * it trails the current step.
 */
#include "panels/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int strokes = 12;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0);
    m_turn->setEndValue(strokes);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animation ends each loop on 12; the modulo folds that into 0, and the guard skips
        // repaints for frames within one step.
        const int step = value.toInt() % strokes;
        if (step != m_step) {
            m_step = step;
            update();
        }
    });
}

bool Spinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < strokes; ++i) {
        // Example: at step 3, stroke 3 has age 0 and full alpha, and stroke 4 has age 11 and alpha
        // 1 - 0.8 * 11 / 12, about 0.27.
        const int age = (m_step - i + strokes) % strokes;
        colour.setAlphaF(float(1.0 - 0.8 * age / double(strokes)));
        painter.setPen(QPen(colour, side / 10.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / strokes);
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.42));
        painter.restore();
    }
}
