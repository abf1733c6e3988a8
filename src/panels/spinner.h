#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate progress indicator: a ring of fading strokes that turns while it is shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

    [[nodiscard]] bool isSpinning() const;
    [[nodiscard]] QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn = nullptr;
    int m_step = 0;
};
