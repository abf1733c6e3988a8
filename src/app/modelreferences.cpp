/*
 * Resolves model references against the central provider list into names, labels, backends and the
 * hidden list. The label separator is chosen by testing whether the application font draws U+30FB,
 * and the answer is cached per font key. Whether a model takes images is judged from the reference
 * text alone.
 */
#include "app/modelreferences.h"

#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "providers/aiinterface.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>

const QString& visionModelSuffix()
{
    static const QString suffix = QStringLiteral("#vision");
    return suffix;
}

const QStringList& visionModelNames()
{
    static const QStringList names{QStringLiteral("llava")};
    return names;
}

std::shared_ptr<AIProvider> owningProvider(const QString& reference, const RootViewModel& root)
{
    // The list is walked in order and the first provider whose models() contains the exact
    // reference wins; no match gives null.
    for (const auto& provider : root.aiProviders()) {
        if (provider->models().contains(reference))
            return provider;
    }
    return nullptr;
}

QString modelDisplayName(const QString& reference, const RootViewModel& root)
{
    const auto owner = owningProvider(reference, root);
    if (!owner)
        return reference;
    const QString prefix = owner->id() + QLatin1String("::");
    // The prefix is removed only when it matches the owner's id: with owner id "p", "p::m" shows
    // as "m", while a reference listed without that prefix is left whole.
    return reference.startsWith(prefix) ? reference.mid(prefix.size()) : reference;
}

QString modelLabel(const QString& reference, const RootViewModel& root)
{
    const QString displayName = modelDisplayName(reference, root);
    // With fewer than two enabled providers the provider name adds nothing, so the bare display
    // name is returned.
    if (root.enabledProviders().size() < 2)
        return displayName;
    const auto owner = owningProvider(reference, root);
    if (!owner)
        return displayName;
    return displayName + modelProviderSeparator() + owner->name();
}

bool fontDraws(const QFont& font, char32_t character)
{
    // Laid out as a label would be, so the fonts Qt falls back to for this character count;
    // glyph 0 is the missing-glyph box.
    QTextLayout layout(QString::fromUcs4(&character, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    // Every run must map the character and contain no glyph 0; one failing run makes the answer
    // false.
    for (const QGlyphRun& run : runs) {
        if (!run.rawFont().supportsCharacter(character))
            return false;
        const QList<quint32> glyphs = run.glyphIndexes();
        if (glyphs.isEmpty() || glyphs.contains(0))
            return false;
    }
    return true;
}

QChar modelProviderSeparator()
{
    constexpr char32_t katakanaMiddleDot = 0x30FB;
    constexpr char16_t middleDot = 0x00B7;
    // Without a GUI application no font is consulted and U+30FB is returned unchecked.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QChar(katakanaMiddleDot); // nothing is drawn without a GUI
    // Asked once per label: remember the answer for each application font (main thread only).
    static QHash<QString, QChar> answers;
    const QFont font = QGuiApplication::font();
    // The font key changes with the application font, so a new font is tested once and then served
    // from the cache.
    const QString key = font.key();
    const auto known = answers.constFind(key);
    if (known != answers.constEnd())
        return *known;
    const QChar separator = fontDraws(font, katakanaMiddleDot) ? QChar(katakanaMiddleDot) : QChar(middleDot);
    answers.insert(key, separator);
    return separator;
}

std::unique_ptr<AIInterface> interfaceForModel(const QString& reference, const RootViewModel& root)
{
    const auto owner = owningProvider(reference, root);
    return owner ? owner->makeInterface() : nullptr;
}

void setModelHidden(bool hidden, const QString& reference, RootViewModel& root)
{
    QStringList list = root.hiddenModels();
    if (hidden)
        list.append(reference);
    else
        list.removeAll(reference);
    root.setHiddenModels(list);
}

bool isVisionModel(const QString& reference)
{
    // Case and the provider prefix are dropped before matching the plain names, so "x::LLaVA"
    // matches "llava".
    QString name = reference.toLower();
    if (name.endsWith(visionModelSuffix()))
        name.chop(visionModelSuffix().size());
    if (const qsizetype separator = name.indexOf(QLatin1String("::")); separator >= 0)
        name = name.mid(separator + 2);
    return visionModelNames().contains(name) || reference.endsWith(visionModelSuffix());
}
