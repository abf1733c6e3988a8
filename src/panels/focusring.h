#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A ring in the palette's highlight colour around a frameless field while it has the keyboard
// focus, so that the focus shows by more than a text cursor (the run panels draw their fields
// without frames). It lies over the field's parent, passes every click through, and follows the
// field's geometry (also as the widgets between the field and the ring move the field) and the
// palette.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    // Shows a ring around `field` whenever it has the focus. Owned by the field.
    static void attach(QWidget* field);

    [[nodiscard]] QWidget* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusRing(QWidget* field);
    void follow();
    void watchBetween(QWidget* stand);

    QPointer<QWidget> m_field;
    // The field's ancestors below the one the ring stands on: their moves move the field on it.
    QList<QPointer<QWidget>> m_between;
};
