/*
 * Tests buildRunRequest as a pure function that turns a RunRequestInput into either a RunRequest
 * or a ViewModel::Error, using data-driven QTest rows. The helper outcome flattens either result
 * into plain strings: one "role: text" line per message, with the size of any image decoded from
 * its PNG bytes, or a single "error: name" line. typedPrompt gives each row a starting input with
 * a prompt and a text model, and the row then changes only the fields it tests. The rows cover
 * placeholder filling, the choice of system prompt, the configuration read from a model string,
 * when a recorded conversation continues, and image scaling for vision models.
 */
#include "app/runrequest.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The system message sent whenever no assistant instruction is used.
const QString defaultSystem = u"system: You are a helpful assistant."_s;

// Gives enumerator names so a failed comparison prints readably; a value not listed gives an empty
// string.
QString errorName(ViewModel::Error error)
{
    switch (error) {
    case ViewModel::Error::noCommandSelected:
        return u"noCommandSelected"_s;
    case ViewModel::Error::missingImage:
        return u"missingImage"_s;
    case ViewModel::Error::missingContextForPlaceholder:
        return u"missingContextForPlaceholder"_s;
    }
    return {};
}

// "role: text" per message, an image shown as " <image WxH>" after its text; or the error.
QStringList outcome(const RunRequestInput& input)
{
    const std::variant<RunRequest, ViewModel::Error> built = buildRunRequest(input);
    if (const auto* error = std::get_if<ViewModel::Error>(&built))
        return {u"error: "_s + errorName(*error)};
    QStringList lines;
    for (const AIPayload& payload : std::get<RunRequest>(built).messages) {
        QString line = roleName(payload.role) + u": "_s + payload.text();
        if (payload.message.image) {
            // The image travels as PNG bytes, so it is decoded to recover the size that was
            // actually sent.
            const QSize size = QImage::fromData(*payload.message.image, "PNG").size();
            line += u" <image %1x%2>"_s.arg(size.width()).arg(size.height());
        }
        lines.append(line);
    }
    return lines;
}

ViewModel::Context textContext(const QString& text)
{
    // Context holding text only: the first member stays empty and there is no image.
    return {std::nullopt, text, std::nullopt};
}

RunRequestInput typedPrompt(const QString& prompt)
{
    RunRequestInput input;
    input.prompt = prompt;
    // A text model, so by default no image is sent and the vision rules do not apply.
    input.model = u"openai::gpt-3.5-turbo"_s;
    return input;
}

} // namespace

// A run's request from plain values: no backend, keychain, settings or shared instance exists
// here, so none can be read.
class TestRunRequest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void contextGoesIntoThePrompt_data();
    void contextGoesIntoThePrompt();
    void systemPrompt_data();
    void systemPrompt();
    void configuration_data();
    void configuration();
    void conversationContinuesWhileNothingChanged_data();
    void conversationContinuesWhileNothingChanged();
    void visionModelsGetTheScaledImage_data();
    void visionModelsGetTheScaledImage();
};

void TestRunRequest::contextGoesIntoThePrompt_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<std::optional<QString>>("context");
    QTest::addColumn<QStringList>("sent");
    const auto sent = [](const QString& user) { return QStringList{defaultSystem, u"user: "_s + user}; };
    const QStringList noContext{u"error: missingContextForPlaceholder"_s};
    // The placeholder is replaced by the context exactly as it is, with no trimming: "TL;DR "
    // followed by " abc\n" gives two spaces and a trailing newline.
    QTest::newRow("placeholder") << u"TL;DR {selection}"_s << std::optional(u" abc\n"_s) << sent(u"TL;DR  abc\n"_s);
    QTest::newRow("placeholder twice") << u"{selection} vs {selection}"_s << std::optional(u"x"_s) << sent(u"x vs x"_s);
    // Without a placeholder, the context is appended after ". My context is bellow:\n".
    QTest::newRow("no placeholder, context")
        << u"Translate"_s << std::optional(u"abc"_s) << sent(u"Translate. My context is bellow:\nabc"_s);
    QTest::newRow("no placeholder, no context")
        << u"Tell a joke"_s << std::optional<QString>() << sent(u"Tell a joke"_s);
    // A context made only of whitespace counts as no context, so nothing is appended.
    QTest::newRow("no placeholder, blank context")
        << u"Tell a joke"_s << std::optional(u" \n"_s) << sent(u"Tell a joke"_s);
    // An empty prompt still gets the joining text in front of the context.
    QTest::newRow("empty prompt, context")
        << QString() << std::optional(u"abc"_s) << sent(u". My context is bellow:\nabc"_s);
    // A placeholder with no context, or only blank context, gives missingContextForPlaceholder
    // instead of a request.
    QTest::newRow("placeholder, no context") << u"Fix {selection}"_s << std::optional<QString>() << noContext;
    QTest::newRow("placeholder, blank context") << u"Fix {selection}"_s << std::optional(u"\t \n"_s) << noContext;
    // The context is text, never a template of its own.
    QTest::newRow("context holding the placeholder")
        << u"Fix {selection}"_s << std::optional(u"a {selection} b"_s) << sent(u"Fix a {selection} b"_s);
    QTest::newRow("context holding the placeholder, no placeholder")
        << u"Fix"_s << std::optional(u"{selection}"_s) << sent(u"Fix. My context is bellow:\n{selection}"_s);
}

void TestRunRequest::contextGoesIntoThePrompt()
{
    QFETCH(QString, prompt);
    QFETCH(std::optional<QString>, context);
    QFETCH(QStringList, sent);
    RunRequestInput input = typedPrompt(prompt);
    if (context)
        input.context = textContext(*context);
    QCOMPARE(outcome(input), sent);
}

void TestRunRequest::systemPrompt_data()
{
    QTest::addColumn<bool>("isSavedCommand");
    QTest::addColumn<std::optional<QString>>("icon");
    QTest::addColumn<std::optional<QString>>("assistantPrompt");
    QTest::addColumn<QString>("system");
    const std::optional<QString> terse(u"Be terse."_s);
    const std::optional<QString> none;
    // A typed prompt takes the assistant's instruction when there is one; otherwise it falls back
    // to the default.
    QTest::newRow("typed prompt, assistant") << false << none << terse << u"Be terse."_s;
    QTest::newRow("typed prompt, assistant without instruction")
        << false << none << none << u"You are a helpful assistant."_s;
    // A stored command keeps the default system prompt whatever its icon is, unless the icon is
    // the typed-prompt one.
    QTest::newRow("stored command ignores the assistant")
        << true << std::optional(u"doc"_s) << terse << u"You are a helpful assistant."_s;
    QTest::newRow("stored command without icon ignores it")
        << true << none << terse << u"You are a helpful assistant."_s;
    // A saved command carrying typedPromptIcon is treated as a typed prompt, so the assistant's
    // instruction applies.
    QTest::newRow("saved typed prompt uses it")
        << true << std::optional(ViewModel::typedPromptIcon) << terse << u"Be terse."_s;
    QTest::newRow("saved typed prompt, assistant without instruction")
        << true << std::optional(ViewModel::typedPromptIcon) << none << u"You are a helpful assistant."_s;
}

void TestRunRequest::systemPrompt()
{
    QFETCH(bool, isSavedCommand);
    QFETCH(std::optional<QString>, icon);
    QFETCH(std::optional<QString>, assistantPrompt);
    QFETCH(QString, system);
    RunRequestInput input = typedPrompt(u"Explain"_s);
    input.isSavedCommand = isSavedCommand;
    input.icon = icon;
    input.assistantPrompt = assistantPrompt;
    QCOMPARE(outcome(input), (QStringList{u"system: "_s + system, u"user: Explain"_s}));
}

void TestRunRequest::configuration_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<double>("creativity");
    QTest::addColumn<QString>("modelName");
    QTest::addColumn<std::optional<int>>("maxTokens");
    QTest::addColumn<bool>("vision");
    QTest::newRow("text model") << u"openai::gpt-3.5-turbo"_s << 0.7 << u"gpt-3.5-turbo"_s << std::optional<int>()
                                << false;
    QTest::newRow("creativity is the temperature")
        << u"ollama::mistral"_s << 0.15 << u"mistral"_s << std::optional<int>() << false;
    // Named for images, but not a model the engine sends images to.
    QTest::newRow("vision preview gets a token limit")
        << u"openai::gpt-4-vision-preview"_s << 0.0 << u"gpt-4-vision-preview"_s
        << std::optional(ViewModel::visionPreviewMaxTokens) << false;
    // The "#vision" suffix is removed from the name and marks the request as vision.
    QTest::newRow("vision suffix") << u"ollama::llava#vision"_s << 1.0 << u"llava"_s << std::optional<int>() << true;
    // Without "::" the whole string is the model name.
    QTest::newRow("no provider prefix") << u"gpt-4"_s << 0.5 << u"gpt-4"_s << std::optional<int>() << false;
}

void TestRunRequest::configuration()
{
    QFETCH(QString, model);
    QFETCH(double, creativity);
    QFETCH(QString, modelName);
    QFETCH(std::optional<int>, maxTokens);
    QFETCH(bool, vision);
    RunRequestInput input = typedPrompt(u"Explain"_s);
    input.model = model;
    input.creativity = creativity;
    // An image and empty text are supplied so that the vision row can build; without an image it
    // would fail with missingImage.
    input.context = ViewModel::Context{std::nullopt, QString(), QImage(4, 4, QImage::Format_ARGB32)};
    const std::variant<RunRequest, ViewModel::Error> built = buildRunRequest(input);
    QVERIFY(std::holds_alternative<RunRequest>(built));
    const RunRequest& request = std::get<RunRequest>(built);
    // The expected configuration is the model name, the token limit and the creativity, in that
    // order.
    QCOMPARE(request.configuration, (AIQueryConfiguration{modelName, maxTokens, creativity}));
    QCOMPARE(request.vision, vision);
}

void TestRunRequest::conversationContinuesWhileNothingChanged_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("context");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("recorded"); // how many of the conversation's three messages there are
    QTest::addColumn<bool>("regenerate");
    QTest::addColumn<QStringList>("sent");
    const QString model = u"openai::gpt-4"_s;
    // The system and user messages of the recorded conversation; answered adds the assistant's
    // reply.
    const QStringList asked{u"system: Be terse."_s, u"user: First abc"_s};
    const QStringList answered = asked + QStringList{u"assistant: Hello"_s};
    // The follow-up is the prompt as typed: the context went into the conversation already.
    QTest::newRow("follow-up") << model << u"abc"_s << 1.0F << 3 << false
                               << answered + QStringList{u"user: And {selection}?"_s};
    // Regenerating resends the recorded question and drops the assistant's answer.
    QTest::newRow("regenerate drops the answer") << model << u"abc"_s << 1.0F << 3 << true << asked;
    // With only two messages recorded there is no answer to drop, so the same question is sent
    // again.
    QTest::newRow("regenerate after a run without answer") << model << u"abc"_s << 1.0F << 2 << true << asked;
    // Starting over means the default system prompt and the placeholder filled from the current
    // context.
    const QStringList anew{defaultSystem, u"user: And abc?"_s};
    QTest::newRow("no conversation") << model << u"abc"_s << 1.0F << 0 << false << anew;
    QTest::newRow("no conversation, regenerate") << model << u"abc"_s << 1.0F << 0 << true << anew;
    // A model different from the recorded one starts over, even when regenerating.
    QTest::newRow("another model") << u"openai::gpt-4o"_s << u"abc"_s << 1.0F << 3 << false << anew;
    QTest::newRow("another model, regenerate") << u"openai::gpt-4o"_s << u"abc"_s << 1.0F << 3 << true << anew;
    // A changed context starts over, and the new text fills the placeholder.
    QTest::newRow("another context") << model << u"xyz"_s << 1.0F << 3 << false
                                     << QStringList{defaultSystem, u"user: And xyz?"_s};
    // A vision scale different from the recorded 1.0 also starts over.
    QTest::newRow("another vision scale") << model << u"abc"_s << 0.5F << 3 << false << anew;
}

void TestRunRequest::conversationContinuesWhileNothingChanged()
{
    QFETCH(QString, model);
    QFETCH(QString, context);
    QFETCH(float, scale);
    QFETCH(int, recorded);
    QFETCH(bool, regenerate);
    QFETCH(QStringList, sent);
    const QList<AIPayload> conversation{
        AIPayload::make(AIPayload::Role::system, AIPayload::Message::fromText(u"Be terse."_s)),
        AIPayload::make(AIPayload::Role::user, AIPayload::Message::fromText(u"First abc"_s)),
        AIPayload::make(AIPayload::Role::assistant, AIPayload::Message::fromText(u"Hello"_s))};
    RunRequestInput input = typedPrompt(u"And {selection}?"_s);
    input.model = model;
    input.context = textContext(context);
    input.visionScale = scale;
    input.regenerate = regenerate;
    // The record holds the first recorded messages together with the model, context and scale they
    // were sent with; the rows change the current input against these four.
    input.conversation = {conversation.first(recorded), u"openai::gpt-4"_s, textContext(u"abc"_s), 1.0F};
    QCOMPARE(outcome(input), sent);
}

void TestRunRequest::visionModelsGetTheScaledImage_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QSize>("imageSize"); // none for a context without image
    QTest::addColumn<qreal>("pixelRatio");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QStringList>("sent");
    const QString vision = u"ollama::llava#vision"_s;
    // The image goes with the prompt as typed; the context's text is not sent.
    const auto sent = [](const QString& image) {
        return QStringList{defaultSystem, u"user: Describe {selection} <image "_s + image + u'>'};
    };
    const QStringList missing{u"error: missingImage"_s};
    // 200x100 at scale 0.5 gives 100x50.
    QTest::newRow("scaled") << vision << QSize(200, 100) << 1.0 << 0.5F << sent(u"100x50"_s);
    // Device pixel ratio 2 makes the logical size 100x50, and scale 1.0 keeps it.
    QTest::newRow("logical size") << vision << QSize(200, 100) << 2.0 << 1.0F << sent(u"100x50"_s);
    // 3x5 at 0.5 is 1.5x2.5, which rounds to 2x3.
    QTest::newRow("sides rounded") << vision << QSize(3, 5) << 1.0 << 0.5F << sent(u"2x3"_s);
    QTest::newRow("enlarged") << vision << QSize(10, 20) << 1.0 << 2.0F << sent(u"20x40"_s);
    QTest::newRow("no image") << vision << QSize() << 1.0 << 1.0F << missing;
    // 1x1 at 0.4 is 0.4 per side, which rounds to zero, so there is no image to send.
    QTest::newRow("scaled below a pixel") << vision << QSize(1, 1) << 1.0 << 0.4F << missing;
    // A scale of 0 makes every side zero, which also gives missingImage.
    QTest::newRow("no vision scale") << vision << QSize(10, 10) << 1.0 << 0.0F << missing;
    // A text model fills the placeholder with the context's text and ignores the image.
    QTest::newRow("text model sends the text alone") << u"openai::gpt-3.5-turbo"_s << QSize(10, 10) << 1.0 << 1.0F
                                                     << QStringList{defaultSystem, u"user: Describe abc"_s};
}

void TestRunRequest::visionModelsGetTheScaledImage()
{
    QFETCH(QString, model);
    QFETCH(QSize, imageSize);
    QFETCH(qreal, pixelRatio);
    QFETCH(float, scale);
    QFETCH(QStringList, sent);
    RunRequestInput input = typedPrompt(u"Describe {selection}"_s);
    input.model = model;
    input.visionScale = scale;
    input.context = textContext(u"abc"_s);
    // An invalid QSize marks a row whose context has no image.
    if (imageSize.isValid()) {
        QImage image(imageSize, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.setDevicePixelRatio(pixelRatio);
        input.context->image = image;
    }
    QCOMPARE(outcome(input), sent);
}

QTEST_GUILESS_MAIN(TestRunRequest)
#include "tst_runrequest.moc"
