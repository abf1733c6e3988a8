#pragma once

#include <QPlainTextEdit>

namespace panels_detail {

// The prompt: plain text in a larger font, one line growing to two, Return submits (Shift or
// Alt with Return starts a new line).
class PromptField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PromptField(QWidget* parent);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // At most two lines show; a longer prompt scrolls inside them.
    void fitHeight();
};

} // namespace panels_detail
