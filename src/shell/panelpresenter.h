#pragma once

#include "app/viewmodel.h"
#include "shell/communicationbridge.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsClient;
class QuickCommandCoordinator;
class QuickCommandPanel;
class QWidget;
class RootViewModel;
class SelectionCapture;
class WebModeSurface;

// The quick-command panel and the web-mode panel: made on first use, shown with the selection
// read before they take the focus from the program that holds it. A show whose capture a newer
// request overtook is dropped. Main thread only.
class PanelPresenter : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        RootViewModel& root;
        ViewModel& quickViewModel;
        QuickCommandCoordinator& coordinator;
        CommunicationBridge& bridge;
        SelectionCapture& capture;
        WebModeSurface& webMode;
        AnalyticsClient& analytics;
    };

    explicit PanelPresenter(const Services& services, QObject* parent = nullptr);
    ~PanelPresenter() override;

    // Where the panel's view comes from (the quick-command view once it exists).
    void setQuickCommandViewFactory(std::function<QWidget*(QWidget* parent)> factory);

    [[nodiscard]] QuickCommandPanel* quickCommandPanel() const { return m_panel.get(); }
    [[nodiscard]] bool isQuickCommandPaneVisible() const;
    // The panel made on first use.
    QuickCommandPanel& ensureQuickCommandPanel();
    // Whether the panel hides when another window becomes the active one: one flag for the
    // whole program, which a footer's pin in any run window sets, kept while the panel is not
    // made yet.
    [[nodiscard]] bool panelClosesOnResignMain() const { return m_closesOnResignMain; }
    void setPanelClosesOnResignMain(bool value);
    void showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch);
    void toggleQuickCommandPane();
    void closeQuickCommandPane();
    void showWebModePanel(bool showOnly);
    void notifyBridge(CommunicationBridge::Value value);

Q_SIGNALS:
    void quickCommandPaneShown();
    // Asks for a new standalone run window, for the window's owner.
    void standaloneWindowRequested();

private:
    void presentQuickCommandPane();
    void applyPanelFallbackInput();
    [[nodiscard]] QWidget* makeQuickCommandView(QWidget* parent) const;

    Services m_services;
    std::unique_ptr<QuickCommandPanel> m_panel;
    std::function<QWidget*(QWidget*)> m_viewFactory;
    quint64 m_showSerial = 0;
    quint64 m_webModeSerial = 0;
    bool m_closesOnResignMain = true;
};
