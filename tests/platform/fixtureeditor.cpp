// The "front application" of the capture tests: a window with one text field, run as a process
// of its own. It reports on standard output what it receives, one line each:
//   ready <window id>        shown and focused
//   key <keys>               a key press other than a bare modifier, as "Ctrl+Shift+V"
//   text <content>           the field's new content
// Options: --text T (initial content), --password (a password field), --copy-delay MS (the copy
// key copies only after this delay), --ignore-copy (the copy key does nothing), --select (the text is
// selected once the field has the focus).
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void report(const QString& line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr;
}

class KeyReporter : public QObject
{
public:
    KeyReporter(QLineEdit* editor, int copyDelay, bool ignoreCopy)
        : QObject(editor), m_editor(editor), m_copyDelay(copyDelay), m_ignoreCopy(ignoreCopy)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool isCopy = [event] {
            if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
                return false;
            return static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
        }();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!isModifierKey(key->key()))
                report(QStringLiteral("key ") +
                       QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText));
            if (isCopy && (m_ignoreCopy || m_copyDelay > 0)) {
                if (!m_ignoreCopy) {
                    const QString selected = m_editor->selectedText();
                    QTimer::singleShot(m_copyDelay, m_editor,
                                       [selected] { QGuiApplication::clipboard()->setText(selected); });
                }
                return true;
            }
        }
        if (event->type() == QEvent::ShortcutOverride && isCopy && (m_ignoreCopy || m_copyDelay > 0)) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_editor;
    int m_copyDelay;
    bool m_ignoreCopy;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption textOption(QStringLiteral("text"), QStringLiteral("Initial text."), QStringLiteral("T"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("A password field."));
    const QCommandLineOption delayOption(QStringLiteral("copy-delay"), QStringLiteral("Copy late."),
                                         QStringLiteral("MS"));
    const QCommandLineOption ignoreOption(QStringLiteral("ignore-copy"), QStringLiteral("Ignore the copy key."));
    const QCommandLineOption selectOption(QStringLiteral("select"), QStringLiteral("Select the text."));
    parser.addOptions({textOption, passwordOption, delayOption, ignoreOption, selectOption});
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Fixture editor"));
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new QLineEdit(&window);
    editor->setObjectName(QStringLiteral("editor"));
    editor->setText(parser.value(textOption));
    if (parser.isSet(passwordOption))
        editor->setEchoMode(QLineEdit::Password);
    layout->addWidget(editor);
    layout->addStretch(); // keeps the field at the top, where the tests point at it
    editor->installEventFilter(new KeyReporter(editor, parser.value(delayOption).toInt(), parser.isSet(ignoreOption)));
    QObject::connect(editor, &QLineEdit::textChanged, editor,
                     [](const QString& text) { report(QStringLiteral("text ") + text); });

    window.resize(600, 120);
    window.move(100, 100);
    window.show();
    window.activateWindow();
    editor->setFocus();

    // Ready once the window really has the keyboard focus: keys sent before would be lost.
    auto* readyCheck = new QTimer(&window);
    const bool select = parser.isSet(selectOption);
    QObject::connect(readyCheck, &QTimer::timeout, &window, [&window, editor, readyCheck, select] {
        if (!window.isActiveWindow() || !editor->hasFocus()) {
            window.activateWindow();
            editor->setFocus();
            return;
        }
        readyCheck->stop();
        if (select)
            editor->selectAll();
        report(QStringLiteral("ready ") + QString::number(window.winId()));
    });
    readyCheck->start(20);
    return QApplication::exec();
}
