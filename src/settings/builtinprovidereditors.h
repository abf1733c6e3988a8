#pragma once

#include "settings/providereditor.h"

#include <QUrl>

class QPushButton;

// The editors of OpenAI, Ollama and Groq: the provider editor with hints of their own under the
// key and models fields. Every other provider gets the generic hints below.
class OpenAIProviderEditor : public ProviderEditor
{
    Q_OBJECT
public:
    explicit OpenAIProviderEditor(RootViewModel& root, QWidget* parent = nullptr);
    static QUrl apiKeysPage();
};

class OllamaProviderEditor : public ProviderEditor
{
    Q_OBJECT
public:
    explicit OllamaProviderEditor(RootViewModel& root, QWidget* parent = nullptr);
    static QUrl homePage();
    static QUrl modelLibrary();
};

class GroqProviderEditor : public ProviderEditor
{
    Q_OBJECT
public:
    explicit GroqProviderEditor(RootViewModel& root, QWidget* parent = nullptr);
    static QUrl apiKeysPage();
};

namespace ProviderHints {
// "Please provide the API key if it is required; otherwise, leave this field blank."
QWidget* genericKey(QWidget* parent);
// "Specified models unknown to Quorvelin. Separate the models by a comma."
QWidget* unknownModels(QWidget* parent);
// A borderless button in the accent colour that opens `url` in the browser; the address is kept
// in its "url" property.
QPushButton* linkButton(const QString& title, const QUrl& url, QWidget* parent);
} // namespace ProviderHints
