/*
 * Factory functions that build each concrete chat backend behind an owning AIInterface pointer, so
 * callers choose a backend without including its header; each forwards its arguments unchanged,
 * and the Ollama one passes an empty key.
 */
#include "providers/providerbackends.h"

#include "providers/anthropicinterface.h"
#include "providers/ollamainterface.h"
#include "providers/openaiinterface.h"

// The backend is built with no Qt parent, so the returned unique_ptr is its only owner.
std::unique_ptr<AIInterface> makeOpenAIBackend(const QUrl& host, const QString& apiKey, const QStringList& models,
                                               bool removeVersionPath)
{
    return std::make_unique<OpenAIInterface>(host, apiKey, models, removeVersionPath);
}

std::unique_ptr<AIInterface> makeAnthropicBackend(const QUrl& host, const QString& apiKey, const QStringList& models)
{
    return std::make_unique<AnthropicInterface>(host, apiKey, models);
}

std::unique_ptr<AIInterface> makeOllamaBackend(const QUrl& host, const QStringList& models)
{
    // A local server takes no key.
    return std::make_unique<OllamaInterface>(host, QString(), models);
}
