/*
 * Tests the helpers that read provider::model references against the central state.
 * modelDisplayName strips the owning provider's prefix, and modelLabel adds the provider's name
 * only when more than one provider is enabled. owningProvider picks the first provider in list
 * order that lists the reference, and interfaceForModel builds a backend whatever the enabled flag
 * says. setModelHidden appends and removes hidden entries, and isVisionModel recognises vision
 * names. Each test starts from a fresh EngineEnvironment in which only openai is enabled.
 */
#include "app/modelreferences.h"
#include "app/providerdescriptors.h"
#include "enginetestsupport.h"
#include "providers/aiinterface.h"
#include "providers/ollamainterface.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestModelReferences : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void displayNameAndLabel_data();
    void displayNameAndLabel();
    void theFirstProviderInListOrderOwnsAReference();
    void interfaceForModelIgnoresTheEnabledFlag();
    void hidingRepeatsAndShowingRemovesEveryEntry();
    void visionModels_data();
    void visionModels();
};

void TestModelReferences::displayNameAndLabel_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("twoEnabled");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("label");
    // "Two enabled" means openai plus ollama, switched on in the test; a label then needs the
    // provider's name to tell models apart.
    QTest::newRow("owned, one provider enabled") << u"openai::gpt-4"_s << false << u"gpt-4"_s << u"gpt-4"_s;
    QTest::newRow("owned, two enabled") << u"openai::gpt-4"_s << true << u"gpt-4"_s << u"gpt-4・OpenAI"_s;
    QTest::newRow("owned by a disabled provider")
        << u"groq::gemma-7b-it"_s << false << u"gemma-7b-it"_s << u"gemma-7b-it"_s;
    // The owner need not be enabled: groq is off here, yet it still names itself in the label once
    // two providers are on.
    QTest::newRow("disabled owner, two enabled")
        << u"groq::gemma-7b-it"_s << true << u"gemma-7b-it"_s << u"gemma-7b-it・Groq"_s;
    // A bare name matches no provider's list, so no suffix is added even with two providers
    // enabled.
    QTest::newRow("bare name: nobody owns it") << u"gpt-4"_s << true << u"gpt-4"_s << u"gpt-4"_s;
    // A name missing from the openai list has no owner, so both texts keep the whole reference,
    // prefix included.
    QTest::newRow("unknown model of a known provider")
        << u"openai::gpt-99"_s << true << u"openai::gpt-99"_s << u"openai::gpt-99"_s;
    // Only the first :: splits provider from model; later slashes and colons belong to the model
    // name.
    QTest::newRow("names with slashes and colons")
        << u"openrouter::anthropic/claude-2:beta"_s << true << u"anthropic/claude-2:beta"_s
        << u"anthropic/claude-2:beta・OpenRouter"_s;
}

void TestModelReferences::displayNameAndLabel()
{
    QFETCH(QString, reference);
    QFETCH(bool, twoEnabled);
    QFETCH(QString, displayName);
    QFETCH(QString, label);
    EngineEnvironment env;
    if (twoEnabled) {
        AIProviderConfiguration ollama = env.root->providerConfiguration(QStringLiteral("ollama"));
        ollama.isEnabled = true;
        env.root->setProviderConfiguration(QStringLiteral("ollama"), ollama);
    }
    QCOMPARE(modelDisplayName(reference, *env.root), displayName);
    QCOMPARE(modelLabel(reference, *env.root), label);
}

void TestModelReferences::theFirstProviderInListOrderOwnsAReference()
{
    EngineEnvironment env;
    // Ollama comes before Groq in the list, so it owns a Groq reference it also lists.
    AIProviderConfiguration ollama = env.root->providerConfiguration(QStringLiteral("ollama"));
    // ollama lists a reference under the groq prefix.
    ollama.models = {u"groq::gemma-7b-it"_s};
    env.root->setProviderConfiguration(QStringLiteral("ollama"), ollama);
    const auto owner = owningProvider(u"groq::gemma-7b-it"_s, *env.root);
    QVERIFY(owner);
    QCOMPARE(owner->id(), u"ollama"_s);
    // Not its own prefix: the reference is shown whole.
    QCOMPARE(modelDisplayName(u"groq::gemma-7b-it"_s, *env.root), u"groq::gemma-7b-it"_s);
}

void TestModelReferences::interfaceForModelIgnoresTheEnabledFlag()
{
    EngineEnvironment env;
    // No provider lists nobody::model, so no backend is made.
    QVERIFY(!interfaceForModel(u"nobody::model"_s, *env.root));
    AIProviderConfiguration ollama = env.root->providerConfiguration(QStringLiteral("ollama"));
    ollama.models = {u"ollama::llama3"_s};
    env.root->setProviderConfiguration(QStringLiteral("ollama"), ollama);
    // ollama stays disabled, yet the backend below is still built, with the configured model list.
    QVERIFY(!ollama.isEnabled);
    const auto backend = interfaceForModel(u"ollama::llama3"_s, *env.root);
    QVERIFY(dynamic_cast<OllamaInterface*>(backend.get()));
    QCOMPARE(backend->models(), QStringList{u"ollama::llama3"_s});
}

void TestModelReferences::hidingRepeatsAndShowingRemovesEveryEntry()
{
    EngineEnvironment env;
    setModelHidden(true, u"openai::gpt-4"_s, *env.root);
    setModelHidden(true, u"openai::gpt-3.5-turbo"_s, *env.root);
    setModelHidden(true, u"openai::gpt-4"_s, *env.root);
    QCOMPARE(env.root->hiddenModels(),
             (QStringList{u"openai::gpt-4"_s, u"openai::gpt-3.5-turbo"_s, u"openai::gpt-4"_s}));
    QCOMPARE(env.store.read(DefaultsKeys::hiddenModels).count(u"openai::gpt-4"_s), 1);
    // Showing a model removes every copy of its reference at once, leaving only the other hidden
    // model.
    setModelHidden(false, u"openai::gpt-4"_s, *env.root);
    QCOMPARE(env.root->hiddenModels(), QStringList{u"openai::gpt-3.5-turbo"_s});
}

void TestModelReferences::visionModels_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("vision");
    // A model counts as vision if it ends in the exact lower-case #vision suffix or if its name
    // after the first :: is llava in any letter case. A size tag such as :13b defeats the name
    // match but not the suffix.
    QTest::newRow("suffix") << u"openai::gpt-4-turbo#vision"_s << true;
    QTest::newRow("suffix in capitals") << u"openai::gpt-4-turbo#VISION"_s << false;
    QTest::newRow("llava") << u"ollama::llava"_s << true;
    QTest::newRow("LLaVA in capitals") << u"ollama::LLaVA"_s << true;
    QTest::newRow("llava with a size tag") << u"ollama::llava:13b"_s << false;
    QTest::newRow("llava with a size tag and suffix") << u"ollama::llava:13b#vision"_s << true;
    QTest::newRow("bare llava") << u"llava"_s << true;
    QTest::newRow("plain model") << u"openai::gpt-4"_s << false;
    // With two separators the name after the first :: is y::llava, not llava.
    QTest::newRow("llava after a second separator") << u"x::y::llava"_s << false;
}

void TestModelReferences::visionModels()
{
    QFETCH(QString, reference);
    QFETCH(bool, vision);
    QCOMPARE(isVisionModel(reference), vision);
}

QTEST_GUILESS_MAIN(TestModelReferences)
#include "tst_modelreferences.moc"
