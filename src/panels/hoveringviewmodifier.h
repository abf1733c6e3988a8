#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Lays a second widget over a content widget and shows it only while the pointer is over the
// content: the overlay fades in when the pointer enters and out when it leaves. A band of
// bottomPadding pixels is added below the content and counts as part of it, so an overlay
// shifted down into that band stays reachable.
//
// The overlay is not part of the layout: it keeps its place shown or hidden and changes no
// size. While hidden it takes no clicks.
class HoveringViewModifier : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY isHoveringChanged)
public:
    static constexpr int bottomPadding = 15;

    // `hoveringView` builds the overlay (made once, owned here); `alignment` places it on the
    // content's rectangle, then `offset` moves it.
    HoveringViewModifier(QWidget* content, Qt::Alignment alignment, const std::function<QWidget*()>& hoveringView,
                         QPoint offset = {}, bool isHovering = false, QWidget* parent = nullptr);

    [[nodiscard]] bool isHovering() const { return m_isHovering; }
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] QWidget* overlay() const { return m_overlay; }
    // 0 hidden, 1 shown.
    [[nodiscard]] qreal overlayOpacity() const;

    // Where the overlay sits, in this widget's coordinates.
    [[nodiscard]] QRect overlayGeometry() const;

Q_SIGNALS:
    void isHoveringChanged(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    void placeOverlay();

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_overlay;
    Qt::Alignment m_alignment;
    QPoint m_offset;
    bool m_isHovering = false;
};
