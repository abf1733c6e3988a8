#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;
class ViewModel;

// The one way the panels show an error: an alert titled "Error" over the host's window, with
// the error's text and one "Dismiss" button. The alert is shown exactly while there is an
// error to show; "Dismiss" clears it. It opens window-modal and never blocks the event loop.
class ErrorAlert : public QObject
{
    Q_OBJECT
public:
    // An alert for messages given with setMessage().
    explicit ErrorAlert(QWidget* host);
    // An alert bound to a run engine's error: shown while it holds one, and "Dismiss" clears it.
    ErrorAlert(ViewModel& viewModel, QWidget* host);
    ~ErrorAlert() override;

    static QString title();       // "Error"
    static QString dismissText(); // "Dismiss"

    // Shows `message` (replacing what is shown), or closes the alert for none.
    void setMessage(const std::optional<QString>& message);
    [[nodiscard]] std::optional<QString> message() const { return m_message; }
    // The alert while it is open.
    [[nodiscard]] QMessageBox* messageBox() const { return m_box; }

Q_SIGNALS:
    // The user pressed "Dismiss" (or Escape): whoever holds the error clears it.
    void dismissed();

private:
    void present();
    void close();

    QPointer<QWidget> m_host;
    QPointer<QMessageBox> m_box;
    std::optional<QString> m_message;
    bool m_closing = false;
};
