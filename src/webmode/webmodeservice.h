#pragma once

#include "themes/appearance.h"
#include "webmode/webmodecoordinator.h"
#include "webmode/webmodemodel.h"

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <memory>

class WebModePanel;

// Web mode's own process on the session bus: the panel, its copy of the tray's sites and
// preferences, and the captured text, driven by the tray that started the process (calls of
// anyone else are refused). The panel is made at the first Show(), once the tray's sites and
// preferences have come.
class WebModeService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit WebModeService(QString trayConnection, QObject* parent = nullptr);
    ~WebModeService() override;
    WebModeService(const WebModeService&) = delete;
    WebModeService& operator=(const WebModeService&) = delete;

    // Puts the object and then the name on the bus. False when either cannot be had.
    bool registerOnBus();

    [[nodiscard]] MirroredWebModeModel& model() { return m_model; }
    [[nodiscard]] WebModePanel* panel() const { return m_panel.get(); }

public Q_SLOTS:
    void SetSites(const QString& sites);
    void SetPreference(const QString& key, const QString& value);
    void SetSelectedText(const QString& text);
    void Show(const QVariantMap& platformData);
    void Close();
    void Quit();

Q_SIGNALS:
    void PanelVisibilityChanged(bool visible);
    void PreferenceChanged(const QString& key, const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fromTray();
    void applyAppearance(const QString& value);

    QString m_trayConnection;
    AppearanceController m_appearance;
    MirroredWebModeModel m_model;
    WebModeCoordinator m_coordinator;
    std::unique_ptr<WebModePanel> m_panel;
    bool m_registered = false;
};
