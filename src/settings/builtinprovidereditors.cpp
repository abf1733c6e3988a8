/*
 * Builds the hint widgets that the provider editor shows under its fields: plain wrapped texts,
 * flat buttons in the link colour that open a web page, and zero-margin columns that stack them.
 * Each editor constructor hands ProviderEditor a mode that edits the built-in provider's fixed id,
 * together with two hint factories. Each factory is called with the parent its widget goes into.
 * OpenAI and Groq give a link to their key page and the shared unknown-models text. Ollama gives
 * no first factory and, as its second, a text over a row of two links.
 */
#include "settings/builtinprovidereditors.h"

#include "app/providerdescriptors.h"
#include "store/entities.h"
#include "themes/appearance.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text, so a translation holding markup characters shows them as typed instead of formatting
// them.
QLabel* hintText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Stacks the parts top to bottom with no margins and 2 pixels between them. Each part is moved
// into the new box, whatever parent it was made with.
QWidget* column(QWidget* parent, std::initializer_list<QWidget*> parts)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (QWidget* part : parts) {
        part->setParent(box);
        // Texts wrap across the column; buttons keep to the leading edge.
        layout->addWidget(part, 0, qobject_cast<QLabel*>(part) ? Qt::Alignment() : Qt::AlignLeft);
    }
    return box;
}

} // namespace

// Flat and borderless, so it reads as a link and not as a push button.
QPushButton* ProviderHints::linkButton(const QString& title, const QUrl& url, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    // Without this, a button in a dialog can become the default, and Enter would open the web page
    // instead of acting on the dialog.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    // The application's link colour, set again after every appearance switch. It goes into the
    // palette: a style sheet's colour, "palette(link)" too, keeps the one of the appearance it was
    // set in.
    followPalette(button, [button] {
        QPalette own = button->palette();
        own.setColor(QPalette::ButtonText, QApplication::palette(button).color(QPalette::Link));
        button->setPalette(own);
    });
    // The address can be read back from the widget.
    button->setProperty("url", url);
    // The button is the connection's context, so the connection ends with the button. The address
    // is captured by value.
    QObject::connect(button, &QPushButton::clicked, button, [url] { QDesktopServices::openUrl(url); });
    return button;
}

// A column of one text, so it gets the same zero margins as the other hints.
QWidget* ProviderHints::genericKey(QWidget* parent)
{
    return column(parent,
                  {hintText(ProviderEditor::tr(
                                "Please provide the API key if it is required; otherwise, leave this field blank."),
                            parent)});
}

// A bare label, not wrapped in a column.
QWidget* ProviderHints::unknownModels(QWidget* parent)
{
    return hintText(ProviderEditor::tr("Specified models unknown to Quorvelin. Separate the models by a comma."),
                    parent);
}

// ---- OpenAI

QUrl OpenAIProviderEditor::apiKeysPage()
{
    return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
}

// The key hint is a text over a link whose title ends in the host of the key page, joined by a
// single space.
OpenAIProviderEditor::OpenAIProviderEditor(RootViewModel& root, QWidget* parent)
    : ProviderEditor(
          root, Mode::edit(QString(BuiltInProviderIds::openAI)),
          [](QWidget* hintParent) {
              return column(
                  hintParent,
                  {hintText(tr("To use all AI features you need an API-Key from OpenAI. A paid OpenAI API "
                               "Account is required."),
                            hintParent),
                   ProviderHints::linkButton(tr("Create new API-Key on") + QStringLiteral(" ") + apiKeysPage().host(),
                                             apiKeysPage(), hintParent)});
          },
          &ProviderHints::unknownModels, parent)
{}

// ---- Ollama

QUrl OllamaProviderEditor::homePage()
{
    return QUrl(QStringLiteral("https://ollama.com"));
}

QUrl OllamaProviderEditor::modelLibrary()
{
    return QUrl(QStringLiteral("https://ollama.com/library"));
}

OllamaProviderEditor::OllamaProviderEditor(RootViewModel& root, QWidget* parent)
    : ProviderEditor(
          root, Mode::edit(QString(BuiltInProviderIds::ollama)), {},
          [](QWidget* hintParent) {
              // The two links sit side by side with a dash between them, inside one widget that
              // forms the column's second part.
              auto* links = new QWidget(hintParent);
              auto* row = new QHBoxLayout(links);
              row->setContentsMargins(0, 0, 0, 0);
              row->addWidget(ProviderHints::linkButton(tr("Download Ollama"), homePage(), links), 0, Qt::AlignVCenter);
              auto* dash = new QLabel(QStringLiteral("-"), links);
              // The dash takes the link colour, so it matches the buttons on either side.
              dash->setForegroundRole(QPalette::Link);
              row->addWidget(dash, 0, Qt::AlignVCenter);
              row->addWidget(ProviderHints::linkButton(tr("Search for models"), modelLibrary(), links), 0,
                             Qt::AlignVCenter);
              // The stretch keeps the links and the dash to the leading edge.
              row->addStretch();
              return column(hintParent,
                            {hintText(tr("Specified the models you want to use with Quorvelin. Separate the models "
                                         "by a comma."),
                                      hintParent),
                             links});
          },
          parent)
{}

// ---- Groq

QUrl GroqProviderEditor::apiKeysPage()
{
    return QUrl(QStringLiteral("https://console.groq.com/keys"));
}

// Only a link to the key page, with no text above it.
GroqProviderEditor::GroqProviderEditor(RootViewModel& root, QWidget* parent)
    : ProviderEditor(
          root, Mode::edit(QString(BuiltInProviderIds::groq)),
          [](QWidget* hintParent) {
              return column(hintParent, {ProviderHints::linkButton(tr("Create new API-Key on") + QStringLiteral(" ") +
                                                                       apiKeysPage().host(),
                                                                   apiKeysPage(), hintParent)});
          },
          &ProviderHints::unknownModels, parent)
{}
