#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Hands a view the window it is shown in, once, one turn of the event loop after it was made
// (windows and panels use it to bring themselves forward or configure themselves). Nothing is
// handed over when the view is not on screen by then.
class WindowAccessor : public QObject
{
    Q_OBJECT
public:
    explicit WindowAccessor(QWidget* view);

    [[nodiscard]] QWidget* window() const { return m_window.data(); }

Q_SIGNALS:
    void windowChanged(QWidget* window);

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
};

// The background of a panel: see-through where a compositor blends windows, the window colour
// where none does. It is drawn in the active colours also while its window is not focused.
class VisualEffectView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int translucentAlpha = 232;

    explicit VisualEffectView(QWidget* parent = nullptr);

    // Whether a compositing manager runs on the display (always on Wayland).
    static bool compositorActive();
    // Prepares a top-level window, before it is first shown, for a see-through background.
    // Returns whether the background will be see-through.
    static bool prepareWindow(QWidget* window);

    [[nodiscard]] bool isTranslucent() const;
    [[nodiscard]] QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
