#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;

// A message of ours on screen, for a desktop without a notification service: a small frameless
// window that takes no focus, shown without activating and closed after a while (longer for a
// longer message), or by a click. Drawn in the application's palette, so it follows the
// appearance setting.
//
// clickThrough: the window lets every click through to the program under it, and the owner
// closes it on the next click anywhere (closeOnClick()); for desktops where clicks in other
// programs are seen. Otherwise a click on the window itself closes it.
class NoticeWindow : public QWidget
{
    Q_OBJECT
public:
    NoticeWindow(const QString& title, const QString& body, bool clickThrough);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] bool isClickThrough() const { return m_clickThrough; }
    // How long it stays when nobody clicks.
    [[nodiscard]] int lifetimeMs() const { return m_lifetimeMs; }

    // Shows it near `pointer`, inside that screen's free area, below `avoid` when it would cover
    // it (the notices shown before).
    void showNear(QPoint pointer, const QList<QRect>& avoid = {});
    // A click somewhere: closes the window unless it has only just appeared (the click that was
    // on its way when it came up is no answer to it).
    void closeOnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    bool m_clickThrough = false;
    int m_lifetimeMs = 0;
    QElapsedTimer m_shown;
};
