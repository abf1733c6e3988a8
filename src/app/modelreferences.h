#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <memory>

class AIInterface;
class QFont;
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
// What pickers show: the display name, followed by modelProviderSeparator() and the owner's
// name once two or more providers are enabled.
[[nodiscard]] QString modelLabel(const QString& reference, const RootViewModel& root);
// The mark between a model and its provider: "・" (U+30FB) where a font the application draws
// with has it, else "·" (U+00B7), so that no label shows a missing-glyph box.
[[nodiscard]] QChar modelProviderSeparator();
// Whether text in `font` draws `character` with a real glyph, through the fonts Qt falls back to.
[[nodiscard]] bool fontDraws(const QFont& font, char32_t character);
// The owner's backend for one run; none without owner, host or required key.
[[nodiscard]] std::unique_ptr<AIInterface> interfaceForModel(const QString& reference, const RootViewModel& root);
// Hiding appends (repeats included); showing removes every entry of the reference.
void setModelHidden(bool hidden, const QString& reference, RootViewModel& root);
[[nodiscard]] bool isVisionModel(const QString& reference);
