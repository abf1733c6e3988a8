#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class AIInterface;
class AIProvider;
class RootViewModel;

// Shared operations over model references ("<provider id>::<model name>"). Every look-up goes
// through the central provider list: the first provider that lists a reference owns it,
// enabled or not.

// The marker at the end of a model name that takes images, and the names that take images
// without it.
[[nodiscard]] const QString& visionModelSuffix();
[[nodiscard]] const QStringList& visionModelNames();

[[nodiscard]] std::shared_ptr<AIProvider> owningProvider(const QString& reference, const RootViewModel& root);
// The reference without its owner's prefix; the reference itself when no provider owns it.
[[nodiscard]] QString modelDisplayName(const QString& reference, const RootViewModel& root);
// What pickers show: the display name, followed by "・" and the owner's name once two or more
// providers are enabled.
[[nodiscard]] QString modelLabel(const QString& reference, const RootViewModel& root);
// The owner's backend for one run; none without owner, host or required key.
[[nodiscard]] std::unique_ptr<AIInterface> interfaceForModel(const QString& reference, const RootViewModel& root);
// Hiding appends (repeats included); showing removes every entry of the reference.
void setModelHidden(bool hidden, const QString& reference, RootViewModel& root);
[[nodiscard]] bool isVisionModel(const QString& reference);
