#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QWebEngineProfile;
class WebModeCoordinator;
class WebModeModel;
class WebModeView;

// The window of web mode: made once and kept for the life of the process, hosting one
// WebModeView. Its size is kept in the preference "WebModePane".
class WebModePanel : public QWidget
{
    Q_OBJECT
public:
    WebModePanel(WebModeModel& model, WebModeCoordinator& coordinator, QWidget* parent = nullptr);
    ~WebModePanel() override;

    static QString frameKey() { return QStringLiteral("WebModePane"); }
    // The one persistent profile of web mode, under the user's data folder, so logins survive.
    static QWebEngineProfile* makeProfile(QObject* parent);

    [[nodiscard]] WebModeView* view() const { return m_view; }
    [[nodiscard]] QWebEngineProfile* profile() const { return m_profile; }

    // Brings the panel to the front and gives it the keyboard.
    void present();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void saveSize();

    WebModeModel& m_model;
    QWebEngineProfile* m_profile = nullptr;
    WebModeView* m_view = nullptr;
    QTimer m_saveTimer;
};
