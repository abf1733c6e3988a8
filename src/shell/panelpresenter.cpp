#include "shell/panelpresenter.h"

#include "app/analytics.h"
#include "app/rootviewmodel.h"
#include "panels/quickcommandcoordinator.h"
#include "platform/selectioncapture.h"
#include "shell/quickcommandpanel.h"
#include "shell/webmodesurface.h"
#include "store/entities.h"
#include "store/keychain.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// What the panel shows until the quick-command view is put in.
QWidget* placeholderView(QWidget* parent, QuickCommandCoordinator& coordinator, ViewModel& viewModel)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("QuickCommandPlaceholder"));
    auto* layout = new QVBoxLayout(view);
    auto* input = new QLabel(view);
    input->setObjectName(QStringLiteral("input"));
    input->setTextFormat(Qt::PlainText);
    input->setWordWrap(true);
    auto* answer = new QLabel(view);
    answer->setObjectName(QStringLiteral("answer"));
    answer->setTextFormat(Qt::PlainText);
    answer->setWordWrap(true);
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(input);
    layout->addWidget(answer, 1);
    const auto showInput = [input, &coordinator] {
        const auto context = coordinator.input();
        input->setText(context ? context->text : QString());
    };
    const auto showAnswer = [answer, &viewModel] { answer->setText(viewModel.aiResult().value_or(QString())); };
    QObject::connect(&coordinator, &QuickCommandCoordinator::inputChanged, view, showInput);
    QObject::connect(&viewModel, &ViewModel::aiResultChanged, view, showAnswer);
    showInput();
    showAnswer();
    return view;
}

} // namespace

PanelPresenter::PanelPresenter(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{
    connect(&m_services.bridge, &CommunicationBridge::showWebModeValueChanged, this,
            [this] { showWebModePanel(false); });
    connect(&m_services.bridge, &CommunicationBridge::showStandaloneWindowValueChanged, this,
            &PanelPresenter::standaloneWindowRequested);
}

PanelPresenter::~PanelPresenter() = default;

QWidget* PanelPresenter::makeQuickCommandView(QWidget* parent) const
{
    return m_viewFactory ? m_viewFactory(parent)
                         : placeholderView(parent, m_services.coordinator, m_services.quickViewModel);
}

void PanelPresenter::setQuickCommandViewFactory(std::function<QWidget*(QWidget*)> factory)
{
    m_viewFactory = std::move(factory);
    if (m_panel)
        m_panel->setContent(makeQuickCommandView(m_panel.get()));
}

bool PanelPresenter::isQuickCommandPaneVisible() const
{
    // A minimised panel is out of sight: the shortcut brings it back rather than hiding it.
    return m_panel && m_panel->isVisible() && !m_panel->isMinimized();
}

QuickCommandPanel& PanelPresenter::ensureQuickCommandPanel()
{
    if (!m_panel) {
        m_panel = std::make_unique<QuickCommandPanel>(m_services.root.defaultsStore());
        m_panel->setClosesOnResignMain(m_closesOnResignMain);
        m_panel->setContent(makeQuickCommandView(m_panel.get()));
        // A window of the keyring that the first key read brings up takes the focus from the panel
        // without the user moving on.
        Keychain& keychain = m_services.root.keychain();
        m_panel->setKeyringRequestUnderWay(keychain.requestsInFlight() > 0);
        connect(&keychain, &Keychain::requestsInFlightChanged, m_panel.get(),
                [panel = m_panel.get()](int count) { panel->setKeyringRequestUnderWay(count > 0); });
    }
    return *m_panel;
}

void PanelPresenter::setPanelClosesOnResignMain(bool value)
{
    m_closesOnResignMain = value;
    if (m_panel)
        m_panel->setClosesOnResignMain(value);
}

void PanelPresenter::applyPanelFallbackInput()
{
    ViewModel& viewModel = m_services.quickViewModel;
    if (viewModel.aiResult()) {
        // The previous conversation shows again, as it was.
        m_services.coordinator.setInput(viewModel.context());
        return;
    }
    m_services.coordinator.setInput(std::nullopt);
    viewModel.reset();
}

void PanelPresenter::presentQuickCommandPane()
{
    ensureQuickCommandPanel().present();
    m_services.coordinator.setMovePointerToTextField(true);
    Q_EMIT quickCommandPaneShown();
}

void PanelPresenter::showQuickCommandPane(const std::optional<ViewModel::Context>& context, bool launch)
{
    // A newer request overtakes one whose capture has not answered yet.
    const quint64 serial = ++m_showSerial;
    // The panel shown at start reads no key: the first trigger does.
    if (!launch)
        m_services.root.readProviderKeys();
    if (context) {
        m_services.coordinator.setInput(context);
        m_services.quickViewModel.reset();
        presentQuickCommandPane();
        return;
    }
    if (launch) {
        applyPanelFallbackInput();
        presentQuickCommandPane();
        return;
    }
    // The selection is read before the panel takes the focus from the program that holds it.
    m_services.capture.selectedText(true).then(this, [this, serial](const std::optional<QString>& text) {
        if (serial != m_showSerial)
            return;
        if (text) {
            m_services.coordinator.setInput(ViewModel::Context{std::nullopt, *text, std::nullopt});
            m_services.quickViewModel.reset();
        } else {
            applyPanelFallbackInput();
        }
        presentQuickCommandPane();
    });
}

void PanelPresenter::toggleQuickCommandPane()
{
    if (isQuickCommandPaneVisible())
        closeQuickCommandPane();
    else
        showQuickCommandPane(std::nullopt, false);
}

void PanelPresenter::closeQuickCommandPane()
{
    ++m_showSerial; // a show still waiting for its capture is off
    if (m_panel)
        m_panel->hide();
}

void PanelPresenter::showWebModePanel(bool showOnly)
{
    m_services.analytics.send(QStringLiteral("webModeOpen"), {});
    const quint64 serial = ++m_webModeSerial;
    WebModeSurface& webMode = m_services.webMode;
    if (showOnly || !webMode.exists()) {
        webMode.show();
        return;
    }
    // Captured before the panel is raised: once it has the focus, a copy would copy from it.
    m_services.capture.selectedText(true).then(this, [this, serial](const std::optional<QString>& text) {
        if (serial != m_webModeSerial)
            return;
        if (text)
            m_services.webMode.setSelectedText(*text);
        m_services.webMode.show();
    });
}

void PanelPresenter::notifyBridge(CommunicationBridge::Value value)
{
    m_services.bridge.notify(value);
}
