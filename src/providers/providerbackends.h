/*
 * Declares the backend factories; AIInterface is only forward-declared, so any file that destroys
 * a returned pointer must include its full definition.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AIInterface;

// The one place where descriptors meet the concrete chat backends.
std::unique_ptr<AIInterface> makeOpenAIBackend(const QUrl& host, const QString& apiKey, const QStringList& models,
                                               bool removeVersionPath);
std::unique_ptr<AIInterface> makeAnthropicBackend(const QUrl& host, const QString& apiKey, const QStringList& models);
std::unique_ptr<AIInterface> makeOllamaBackend(const QUrl& host, const QStringList& models);
