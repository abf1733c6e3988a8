#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

// The multi-line prompt field of the command and assistant editors: plain text on the form's
// own background, inset by 5 pixels inside a rounded outline whose colour runs from the
// "color/textEditorTopGradient" named colour at the top to "color/textEditorBottomGradient".
class PromptEditor : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit PromptEditor(QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    void setText(const QString& text);
    [[nodiscard]] QPlainTextEdit* textEdit() const { return m_edit; }

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void makeTransparent();

    QPlainTextEdit* m_edit;
};
