/*
 * Checks how the command line is turned into a CommandLine value and how its inputs are bounded:
 * option parsing into action, text, standard-input and file fields, exact action names, cutting
 * text to CommandLine::maxTextLength without splitting a surrogate pair, reading standard input to
 * a fixed byte budget while dropping NULs, and the checks an opened file must pass. Each slot
 * builds its input, calls one static function or method, and compares every field it sets, so a
 * change to any field's meaning shows up here.
 */
#include "platform/commandline.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The data-driven slots pair with a _data slot that adds one row per case; QFETCH in the slot
// reads each column by the name given there.
class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void actionNamesTakeCommandIdentifiers();
    void textIsCutWithoutSplittingACharacter_data();
    void textIsCutWithoutSplittingACharacter();
    void standardInputIsReadUpToTheCap_data();
    void standardInputIsReadUpToTheCap();
    void openedFilesMustBeRegularAndSmall();
};

void CommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // the start of the error, empty for none
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");   // null: no --send-text with text
    QTest::addColumn<bool>("fromStdin"); // --send-text without text
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("reopen");

    // A null QString serves every string column: an empty error means no error is expected, and a
    // null text means sendText must be absent, which is not the same as the empty-but-present text
    // of the "empty text=" row.
    const QString none;
    // Only an empty argument list counts as a reopen; each later row sets an action, text or file
    // and so expects false.
    QTest::newRow("nothing is a reopen") << QStringList{} << none << none << none << false << QStringList{} << true;
    QTest::newRow("action") << QStringList{QStringLiteral("--action"), QStringLiteral("quickCommand")} << none
                            << QStringLiteral("quickCommand") << none << false << QStringList{} << false;
    QTest::newRow("action=") << QStringList{QStringLiteral("--action=settings")} << none << QStringLiteral("settings")
                             << none << false << QStringList{} << false;
    QTest::newRow("unknown action") << QStringList{QStringLiteral("--action"), QStringLiteral("explode")}
                                    << QStringLiteral("Unknown action \"explode\"") << none << none << false
                                    << QStringList{} << false;
    QTest::newRow("action without name") << QStringList{QStringLiteral("--action")} << QStringLiteral("--action needs")
                                         << none << none << false << QStringList{} << false;
    // The second --action is an error, yet the first name is still kept in action.
    QTest::newRow("two actions") << QStringList{QStringLiteral("--action"), QStringLiteral("webMode"),
                                                QStringLiteral("--action"), QStringLiteral("settings")}
                                 << QStringLiteral("Only one --action") << QStringLiteral("webMode") << none << false
                                 << QStringList{} << false;
    QTest::newRow("text") << QStringList{QStringLiteral("--send-text"), QStringLiteral("hello world")} << none << none
                          << QStringLiteral("hello world") << false << QStringList{} << false;
    QTest::newRow("text may start with a dash")
        << QStringList{QStringLiteral("--send-text"), QStringLiteral("-5 degrees")} << none << none
        << QStringLiteral("-5 degrees") << false << QStringList{} << false;
    QTest::newRow("empty text=") << QStringList{QStringLiteral("--send-text=")} << none << none << QStringLiteral("")
                                 << false << QStringList{} << false;
    // --send-text with no value, whether at the end or before another option, means the text comes
    // from standard input.
    QTest::newRow("text from stdin at the end")
        << QStringList{QStringLiteral("--send-text")} << none << none << none << true << QStringList{} << false;
    QTest::newRow("text from stdin before an option")
        << QStringList{QStringLiteral("--send-text"), QStringLiteral("--action"), QStringLiteral("webMode")} << none
        << QStringLiteral("webMode") << none << true << QStringList{} << false;
    // A lone "-" is not text but the standard-input marker, and the argument after it is taken as
    // a file, unlike "-5 degrees" above.
    QTest::newRow("text from stdin with a dash")
        << QStringList{QStringLiteral("--send-text"), QStringLiteral("-"), QStringLiteral("a.txt")} << none << none
        << none << true << QStringList{QStringLiteral("a.txt")} << false;
    QTest::newRow("files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("/tmp/b.png")} << none << none << none
                           << false << QStringList{QStringLiteral("a.txt"), QStringLiteral("/tmp/b.png")} << false;
    QTest::newRow("files after --") << QStringList{QStringLiteral("--"), QStringLiteral("--help"), QStringLiteral("-x")}
                                    << none << none << none << false
                                    << QStringList{QStringLiteral("--help"), QStringLiteral("-x")} << false;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")}
                                    << QStringLiteral("Unknown option --frobnicate") << none << none << false
                                    << QStringList{} << false;
    // "-platform" swallows its value "offscreen", and --display=:3 and -reverse are dropped, so
    // only notes.md is left as a file.
    QTest::newRow("toolkit options are skipped")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--display=:3"),
                       QStringLiteral("-reverse"), QStringLiteral("notes.md")}
        << none << none << none << false << QStringList{QStringLiteral("notes.md")} << false;
}

void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(bool, fromStdin);
    QFETCH(QStringList, files);
    QFETCH(bool, reopen);

    const CommandLine line = CommandLine::parse(arguments);
    // The error column holds only a prefix, so row messages may carry more detail after it without
    // breaking the test.
    QCOMPARE(line.error.has_value(), !error.isEmpty());
    if (line.error)
        QVERIFY2(line.error->startsWith(error), qPrintable(*line.error));
    QCOMPARE(line.action.value_or(QString()), action);
    // Presence is compared separately from the value, so the "empty text=" row proves an empty
    // --send-text= still counts as text to send.
    QCOMPARE(line.sendText.has_value(), !text.isNull());
    if (line.sendText)
        QCOMPARE(*line.sendText, text);
    QCOMPARE(line.sendTextFromStandardInput, fromStdin);
    QCOMPARE(line.files, files);
    QCOMPARE(line.isReopen(), reopen);
    // No row passes --help or --version; those flags are covered in
    // actionNamesTakeCommandIdentifiers.
    QVERIFY(!line.help && !line.version);
}

void CommandLineTest::actionNamesTakeCommandIdentifiers()
{
    // A braced identifier comes back without braces and in upper case, while a plain name passes
    // through unchanged.
    QCOMPARE(CommandLine::normalizedActionName(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")),
             QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    QCOMPARE(CommandLine::normalizedActionName(QStringLiteral("selectToCopy")), QStringLiteral("selectToCopy"));
    // Names are exact: the recorded shortcut names are case-sensitive.
    QCOMPARE(CommandLine::normalizedActionName(QStringLiteral("selecttocopy")), std::nullopt);
    // An empty name is rejected, not returned as an empty action.
    QCOMPARE(CommandLine::normalizedActionName(QString()), std::nullopt);

    // --help and --version can both be set at once, and either keeps the line from being a reopen.
    const CommandLine both = CommandLine::parse({QStringLiteral("--help"), QStringLiteral("--version")});
    QVERIFY(both.help && both.version && !both.isReopen());
}

void CommandLineTest::textIsCutWithoutSplittingACharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("wasCut");

    const qsizetype max = CommandLine::maxTextLength;
    QTest::newRow("at the cap") << QString(max, QLatin1Char('a')) << max << false;
    QTest::newRow("one over") << QString(max + 1, QLatin1Char('a')) << max << true;
    // A character outside the BMP straddles the cap: it goes whole.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // max-1 plain units plus a two-unit pair would end at max+1; rather than keep the high half,
    // both units go, leaving max-1 units and wasCut set.
    QTest::newRow("pair on the cap") << QString(max - 1, QLatin1Char('a')) + clef << max - 1 << true;
}

void CommandLineTest::textIsCutWithoutSplittingACharacter()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, length);
    QFETCH(bool, wasCut);
    const CappedText capped = capText(text);
    QCOMPARE(capped.text.size(), length);
    QCOMPARE(capped.wasCut, wasCut);
    // Whatever the row, the cut text never ends in a lone high surrogate.
    QVERIFY(!capped.text.back().isHighSurrogate());
}

void CommandLineTest::standardInputIsReadUpToTheCap_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected"); // null: only the length is checked
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("nuls"); // left out

    QTest::newRow("short") << QByteArray("line one\nline two\n") << QStringLiteral("line one\nline two\n")
                           << qsizetype(18) << qsizetype(0);
    // The invalid byte becomes one U+FFFD, so three bytes give three units.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xff"
                                                 "b")
                                   << QStringLiteral("a\uFFFDb") << qsizetype(3) << qsizetype(0);
    // Far more than the cap: reading stops one unit past it, so the receiver knows it was cut.
    QTest::newRow("huge") << QByteArray(CommandLine::maxTextLength * 4, 'x') << QString()
                          << CommandLine::maxTextLength + 1 << qsizetype(0);
    // No D-Bus string carries a NUL: the text around them goes whole.
    QTest::newRow("NULs inside") << QByteArray("abc\0def\0\0", 9) << QStringLiteral("abcdef") << qsizetype(6)
                                 << qsizetype(3);
    // Six bytes with one NUL between two multi-byte sequences: the NUL is dropped and both
    // sequences still decode, giving two units.
    QTest::newRow("NULs in a multi-byte text")
        << QByteArray("\xc3\xa9\0\xe2\x82\xac", 6) << QStringLiteral("\u00e9\u20ac") << qsizetype(2) << qsizetype(1);
    // Twenty MiB of NULs keeps nothing, and the count of dropped NULs equals the byte budget of
    // 3×max+4, showing reading stops at that budget even when no text is kept.
    QTest::newRow("nothing but NULs") << QByteArray(20 * 1024 * 1024, '\0') << QStringLiteral("") << qsizetype(0)
                                      << qsizetype(CommandLine::maxTextLength) * 3 + 4;
}

void CommandLineTest::standardInputIsReadUpToTheCap()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, nuls);

    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Parsing --send-text alone only sets sendTextFromStandardInput; readStandardInput then fills
    // sendText and clears that flag, as checked below.
    CommandLine line = CommandLine::parse({QStringLiteral("--send-text")});
    line.readStandardInput(&buffer);
    QVERIFY(!line.sendTextFromStandardInput);
    QVERIFY(line.sendText.has_value());
    QCOMPARE(line.sendText->size(), length);
    if (!expected.isNull())
        QCOMPARE(*line.sendText, expected);
    QCOMPARE(line.droppedNulCharacters, nuls);
    // Bounds the bytes taken from the device to 3×max+4 in every row, including the 4×max "huge"
    // input.
    QVERIFY(buffer.pos() <= qint64(CommandLine::maxTextLength) * 3 + 4);
}

void CommandLineTest::openedFilesMustBeRegularAndSmall()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some notes");
    }
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(CommandLine::maxFileSize + 1)); // sparse: costs no disk
    }
    const QString atCap = dir.filePath(QStringLiteral("at-cap.png"));
    {
        QFile file(atCap);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A file exactly maxFileSize long must still be accepted; only one byte more is refused.
        QVERIFY(file.resize(CommandLine::maxFileSize));
    }
    const QString pipe = dir.filePath(QStringLiteral("pipe.txt"));
    // A named pipe exists but is not a regular file, so it must be refused without being opened
    // for reading.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString linkToText = dir.filePath(QStringLiteral("link.txt"));
    // A link to a regular file is accepted, so links are judged by their target.
    QVERIFY(QFile::link(text, linkToText));
    const QString linkToFolder = dir.filePath(QStringLiteral("folder-link.txt"));
    // A link to a directory is refused for the same reason, by the type of what it points to.
    QVERIFY(QFile::link(dir.path(), linkToFolder));

    QCOMPARE(openedFileProblem(text), std::nullopt);
    QCOMPARE(openedFileProblem(atCap), std::nullopt);
    QCOMPARE(openedFileProblem(linkToText), std::nullopt);
    QCOMPARE(openedFileProblem(big), QStringLiteral("is larger than 32 MB"));
    QCOMPARE(openedFileProblem(pipe), QStringLiteral("is not a regular file"));
    QCOMPARE(openedFileProblem(QStringLiteral("/dev/zero")), QStringLiteral("is not a regular file"));
    QCOMPARE(openedFileProblem(linkToFolder), QStringLiteral("is not a regular file"));
    QCOMPARE(openedFileProblem(dir.path()), QStringLiteral("is not a regular file"));
    QCOMPARE(openedFileProblem(dir.filePath(QStringLiteral("missing.txt"))), QStringLiteral("does not exist"));
    // A relative name is refused before any lookup, even though notes.txt exists in the temporary
    // directory.
    QCOMPARE(openedFileProblem(QStringLiteral("notes.txt")), QStringLiteral("is not an absolute path"));

    // absoluteFiles takes the base directory as an argument; "notes.txt" joins it to give the same
    // path as text, and "../x/./big.txt" is compared with the QDir::cleanPath form, with "." and
    // ".." folded in.
    CommandLine line = CommandLine::parse({QStringLiteral("notes.txt"), QStringLiteral("../x/./big.txt")});
    QCOMPARE(line.absoluteFiles(dir.path()),
             (QStringList{text, QDir::cleanPath(dir.path() + QStringLiteral("/../x/big.txt"))}));
}

// The tests need no windows, so they run under a core application without a GUI.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
