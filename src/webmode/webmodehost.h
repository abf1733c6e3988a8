#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPluginLoader;
class WebModePanelFactory;

// The shell's side of web mode. It links no WebEngine: the panel comes from the web-mode plugin,
// loaded on first use from the executable's folder (or from $QUORVELIN_WEBMODE_PLUGIN).
class WebModeHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool panelVisible READ isPanelVisible NOTIFY panelVisibleChanged)
public:
    explicit WebModeHost(QObject* parent = nullptr);
    ~WebModeHost() override;

    static WebModeHost& shared();
    // Where the plugin is looked for, first match wins.
    static QStringList pluginCandidates();

    // Shows the panel, making it on first use, and emits shown() every time. When the panel
    // existed already and showOnly is false, selectionWanted() asks the shell to capture the
    // selection and hand it to setSelectedText(); a new panel gets no capture.
    void showPanel(bool showOnly = false);
    // Closes a visible panel, else shows it as showPanel() does.
    void togglePanel();
    void closePanel();
    [[nodiscard]] bool isPanelVisible() const;
    // The panel window once made (for placing it, its palette and the like), else none.
    [[nodiscard]] QWidget* panel() const { return m_panel.data(); }

    // The captured text for the sites of the panel (kept until the plugin is loaded).
    void setSelectedText(const QString& text);

    // Why the plugin could not be loaded, if it could not.
    [[nodiscard]] std::optional<QString> loadError() const { return m_loadError; }

Q_SIGNALS:
    // The panel was asked to show ("webModeOpen").
    void shown();
    void selectionWanted();
    void panelVisibleChanged();
    void loadFailed(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WebModePanelFactory* factory();
    void releasePanel();

    std::unique_ptr<QPluginLoader> m_loader;
    WebModePanelFactory* m_factory = nullptr;
    QPointer<QWidget> m_panel;
    std::optional<QString> m_pendingText;
    std::optional<QString> m_loadError;
};
