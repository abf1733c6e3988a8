/*
 * Creates the built-in commands and web-mode sites through DataController's factory methods. It
 * also reads and writes the built-in assistants list as JSON. Commands pair a title-and-icon table
 * with a prompt table by index, and each prompt embeds the selection placeholder.
 * AssistantsReader::read finds a Qt resource by name, readFile opens it, and decode validates each
 * record. encode writes the same fields decode reads back.
 */
#include "store/seeddata.h"

#include "store/datacontroller.h"
#include "store/storelog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

const QString& selectionPlaceholder()
{
    // One static instance, so every caller and every prompt below uses the same text.
    static const QString placeholder = QStringLiteral("{selection}");
    return placeholder;
}

QList<Command*> makeBuiltInCommands(DataController& controller)
{
    struct Entry
    {
        QString title;
        QString icon;
    };
    // Paired with prompts by index: entries[1], "TL;DR", gets prompts[1]. Reordering one array
    // means reordering the other. An array given fewer initializers than its size leaves the rest
    // as empty strings.
    const std::array<Entry, 11> entries{{
        {QStringLiteral("5 true facts"), QStringLiteral("checkmark.circle.fill")},
        {QStringLiteral("TL;DR"), QStringLiteral("text.word.spacing")},
        {QStringLiteral("Text rewrite"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("BLUF Message"), QStringLiteral("text.bubble.fill")},
        {QStringLiteral("Fix my grammar"), QStringLiteral("pencil.circle")},
        {QStringLiteral("Ask Question"), QStringLiteral("person.fill.questionmark")},
        {QStringLiteral("Summarize and sympathize text"), QStringLiteral("face.smiling.inverse")},
        {QStringLiteral("Project Ideas"), QStringLiteral("lightbulb.fill")},
        {QStringLiteral("Pros & Cons"), QStringLiteral("hand.thumbsup.fill")},
        {QStringLiteral("Create Action Items"), QStringLiteral("checklist.checked")},
        {QStringLiteral("Key takeaways"), QStringLiteral("key.horizontal.fill")},
    }};
    const QString& placeholder = selectionPlaceholder();
    // Each prompt contains the placeholder once, at the end or followed by a closing label such as
    // "Summary:".
    const std::array<QString, 11> prompts{
        QStringLiteral(
            "You are text summarizer. You love using emoji.\nYou analyze the user message and generate 5 true facts "
            "about it.\nUse at least 1 emoji per fact for visualization.\n\nExample:\nCorvintaler reviewed SpaceX’s "
            "video footage from the July 19th launch. “It shows the second stage engine burning at 286 km near the "
            "ionosphere’s F-region peak for that time of day. So, it is quite possible that an ionospheric ‘hole’ was "
            "made,” he says.\n\nAnswer:\n1. Corvintaler reviewed video footage 📺 from SpaceX's July 19th launch.\n2. "
            "The video footage 📼 suggests the possibility of an ionospheric \"hole\" 🕳️ being created.\n3. "
            "Whether the engine 🚂 burn had any impact on the ionosphere.\n\nMy Text is bellow: ") +
            placeholder,
        QStringLiteral("Extract all facts from the text and summarize it in all relevant aspects in up to seven bullet "
                       "points and a 1-liner summary. Pick a good matching emoji for every bullet point.\n\nText: ") +
            placeholder + QStringLiteral("\n\nSummary:"),
        QStringLiteral("Rewrite following text with grammatic corrected:\n") + placeholder,
        QStringLiteral(
            "Rewrite the following text as a bottom line up front (BLUF) message formatted in Markdown. The format of "
            "the message should be made of two parts:\n    \n- The first part should be written in bold and convey the "
            "message's key information. It can either be a statement or a question. Don't lose any important detail in "
            "this part.\n- The second part should be put onto a new line. This should give more details and provide "
            "some background about the message.\n\nMake sure the message stays concise and clear so that readers don't "
            "lose extra time reading it.\n\nText: ") +
            placeholder + QStringLiteral("\n\nRewritten text:"),
        QStringLiteral("Fix my grammar in following text:\n") + placeholder,
        QStringLiteral("Rewrite the following text as a concise and friendly message, phrased as a question. This "
                       "should be written in a way that it can be sent in a chat application like Slack.\n\nText: ") +
            placeholder + QStringLiteral("\n\nQuestion:"),
        QStringLiteral("Please summarize and omit the following. Then express your empathy.\n\nText: ") + placeholder +
            QStringLiteral("\n\nSympathy:"),
        QStringLiteral("Brainstorm 5 project ideas based on the text. Make sure the ideas are distinct from one "
                       "another.\n\nText: ") +
            placeholder + QStringLiteral("\n\nIdeas:"),
        QStringLiteral("List pros and cons for the text based on the topics mentioned. Format the response as a "
                       "markdown list of pros and cons. Do not provide any other commentary.\n\nText: ") +
            placeholder + QStringLiteral("\n\nPros & Cons:"),
        QStringLiteral("Generate a markdown list of action items to complete based on the text, using a unique "
                       "identifier for each item as bold headings. If there are any errors in the text, make action "
                       "items to fix them. In a sublist of each item, provide a description, priority, estimated level "
                       "of difficulty, and a reasonable duration for the task.\n\nText: ") +
            placeholder + QStringLiteral("\n\nAction items:"),
        QStringLiteral("List all key takeaways as markdown numbered bulletpoints from following text:\n\n") +
            placeholder};

    QList<Command*> commands;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each command gets the default creativity, no model of its own, and no inline pasting.
        Command* command = controller.createCommand();
        command->setTitle(entries.at(i).title);
        command->setIcon(entries.at(i).icon);
        command->setCommand(prompts.at(i));
        command->setCreativity(Command::defaultCreativity);
        command->setModel(std::nullopt);
        command->setPasteInline(false);
        commands.append(command);
    }
    return commands;
}

QList<WebModeSite*> makeBuiltInWebModeSites(DataController& controller)
{
    // A title and an address per site; each address becomes a QUrl as given.
    const std::array<std::pair<QString, QString>, 5> sites{{
        {QStringLiteral("ChatGPT"), QStringLiteral("https://chatgpt.com/")},
        {QStringLiteral("Gemini"), QStringLiteral("https://gemini.google.com/")},
        {QStringLiteral("Copilot"), QStringLiteral("https://copilot.microsoft.com/")},
        {QStringLiteral("Poe"), QStringLiteral("https://poe.com/")},
        {QStringLiteral("Groq"), QStringLiteral("https://groq.com/")},
    }};
    QList<WebModeSite*> out;
    for (const auto& [title, url] : sites) {
        WebModeSite* site = controller.createWebModeSite();
        site->setTitle(title);
        site->setUrl(QUrl(url));
        out.append(site);
    }
    return out;
}

QList<AssistantsReader::Assistant> AssistantsReader::read(const QString& name)
{
    // ":/" is the Qt resource root, so name "x" reads ":/x.json". A missing resource gives an
    // empty list without a warning, unlike a failure in readFile.
    const QString path = QStringLiteral(":/") + name + QStringLiteral(".json");
    if (!QFile::exists(path))
        return {};
    return readFile(path);
}

// Open and decode failures are logged and become an empty list, the same result as a file with no
// assistants.
QList<AssistantsReader::Assistant> AssistantsReader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("The built-in assistants could not be read: %1").arg(file.errorString());
        return {};
    }
    QString error;
    auto records = decode(file.readAll(), &error);
    if (!records) {
        qCWarning(lcStore).noquote() << QStringLiteral("The built-in assistants could not be read: %1").arg(error);
        return {};
    }
    return *records;
}

QByteArray AssistantsReader::encode(const QList<Assistant>& records)
{
    QJsonArray array;
    for (const Assistant& r : records) {
        QJsonObject o{{QStringLiteral("name"), r.name},
                      {QStringLiteral("icon"), r.icon},
                      {QStringLiteral("description"), r.description},
                      {QStringLiteral("instruction"), r.instruction}};
        // "example" is written only when set, matching decode, which accepts it as absent.
        if (r.example)
            o.insert(QStringLiteral("example"), *r.example);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// error is optional. The first problem found stops decoding, and its text goes there.
std::optional<QList<AssistantsReader::Assistant>> AssistantsReader::decode(const QByteArray& data, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QList<Assistant>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The assistants file is not valid JSON: %1").arg(parseError.errorString()));
    if (!document.isArray())
        return fail(QStringLiteral("The assistants file is not a JSON array."));

    QList<Assistant> records;
    const QJsonArray array = document.array();
    // Indexes in the messages count from zero.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        if (!array.at(i).isObject())
            return fail(QStringLiteral("Assistant %1 is not a JSON object.").arg(i));
        Assistant record;
        // The four fields are required as strings and checked in this order, so the first one
        // missing is the one reported. Example: no "icon" in the first record gives "Assistant 0
        // has no text under "icon"."
        for (auto [key, field] :
             {std::pair{"name", &record.name}, std::pair{"icon", &record.icon},
              std::pair{"description", &record.description}, std::pair{"instruction", &record.instruction}}) {
            const QJsonValue value = o.value(QLatin1String(key));
            if (!value.isString())
                return fail(QStringLiteral("Assistant %1 has no text under \"%2\".").arg(i).arg(QLatin1String(key)));
            *field = value.toString();
        }
        // An absent or null example leaves none, a string sets it, and any other type fails.
        const QJsonValue example = o.value(QLatin1String("example"));
        if (example.isString())
            record.example = example.toString();
        else if (!example.isUndefined() && !example.isNull())
            return fail(QStringLiteral("Assistant %1 has an example that is not text.").arg(i));
        records.append(record);
    }
    return records;
}
