#pragma once

#include <QWidget>

// A 5-pixel gradient from the settings background colour to clear over the leading or trailing
// edge of a widget, so content scrolled towards that edge fades into the window. It follows the
// widget's size and lets every click through.
class EdgeFade : public QWidget
{
    Q_OBJECT
public:
    enum class Edge { leading, trailing };

    static constexpr int width = 5;

    EdgeFade(QWidget* target, Edge edge);

    [[nodiscard]] Edge edge() const { return m_edge; }
    // The colour the fade starts from at the edge.
    [[nodiscard]] QColor edgeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_target;
    Edge m_edge;
    bool m_onLeft = true;
};

// The two fades as the providers strip uses them: leading first, then trailing.
void addLeadingGradient(QWidget* target);
void addTrailingGradient(QWidget* target);
