/*
 * Runs real desktop programs on the test X server as the front program of an end-to-end test, and
 * reads back what they received or show. ChromiumPage writes an HTML page whose script selects a
 * field's text and reports the page's state as JSON in the window title, which windowName reads
 * through Qt's own xcb connection and state() parses. RawTerminal runs a shell script in xterm or
 * lxterminal that prints one line, puts the tty in raw mode and copies every byte typed into a
 * file. DesktopEditor writes a document, opens it in gnome-text-editor, featherpad or LibreOffice
 * Writer, and can select its first line or copy all of it through the clipboard. Each class is
 * meant to be constructed, then prepare()d before its reads; an empty window id from the
 * constructor makes prepare() fail, and each destructor stops the process it started.
 */
#include "frontprograms.h"

#include "fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <xcb/xcb.h>

namespace {

// The page's title begins with this prefix, then one state letter (W or R), then the JSON; state()
// skips the prefix plus that one letter.
const QString pageTitle = QStringLiteral("QPAGE ");

// One field, its text selected once the page has the focus. The title says "QPAGE " + W (waiting
// for the focus) or R (ready), then {"t": text, "k": its last keys, "p": paste events, "s": length of the
// selection, "i": the page's clock (ms since 1970) at its last few changes of the text} as JSON.
const char* page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>QPAGE W</title><style>
html, body { margin: 0; height: 100%; }
#field { box-sizing: border-box; width: 100%; height: 100%; font: 16px monospace; white-space: pre-wrap; }
</style></head><body><script>
const params = new URLSearchParams(location.search);
const editable = params.get('field') === 'editable';
const field = document.createElement(editable ? 'div' : 'textarea');
field.id = 'field';
field.spellcheck = false;
if (editable) { field.contentEditable = 'true'; field.textContent = params.get('text'); }
else { field.value = params.get('text'); }
document.body.appendChild(field);
const keys = [];
let ready = false;
let pastes = 0;
const inputs = [];
const content = () => editable ? field.innerText : field.value;
const report = () => {
  const selected = editable ? getSelection().toString().length : field.selectionEnd - field.selectionStart;
  document.title = 'QPAGE ' + (ready ? 'R' : 'W') + JSON.stringify({t: content(), k: keys, p: pastes, s: selected, i: inputs});
};
// As a site that looks at what is pasted does: the default paste goes on after it.
field.addEventListener('paste', (event) => { pastes++; if (!editable) event.clipboardData.getData('text/plain'); });
field.addEventListener('keydown', (event) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
  keys.push((event.ctrlKey ? 'Ctrl+' : '') + (event.shiftKey ? 'Shift+' : '') + (event.altKey ? 'Alt+' : '') + event.key);
  if (keys.length > 40) keys.shift(); // the title stays whole (Chromium cuts a long one)
});
field.addEventListener('input', () => { inputs.push(Date.now()); if (inputs.length > 8) inputs.shift(); report(); });
field.addEventListener('keyup', report);
document.addEventListener('selectionchange', report);
const poll = setInterval(() => {
  if (!document.hasFocus()) return;
  field.focus();
  if (editable) {
    const range = document.createRange();
    range.selectNodeContents(field);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  } else {
    field.select();
  }
  ready = true;
  clearInterval(poll);
  report();
}, 50);
</script></body></html>
)";

// Success means an exit code of zero.
bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// The window's _NET_WM_NAME, read on Qt's own connection: a benchmark polls it.
QString windowName(const QString& windowId)
{
    // Without a QGuiApplication or on a platform other than X11 there is no connection, and the
    // name is empty.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    // Interns without only-if-exists, so a missing atom is created; xcb replies are malloc'ed and
    // so freed with std::free, and a failed request yields XCB_NONE.
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    };
    // Function-local statics: the atoms are interned on the first call only and reused by every
    // later poll.
    static const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    static const xcb_atom_t utf8 = atom("UTF8_STRING");
    // The id is xdotool's decimal window number; the length is in 32-bit units, so up to 1 << 16
    // units, that is 262144 bytes, of a UTF8_STRING value are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, windowId.toUInt(), netWmName, utf8, 0, 1 << 16), nullptr);
    // A property of another type comes back with a zero-length value, which gives an empty name.
    if (!reply)
        return {};
    const QString name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
}

// The first visible window whose name matches the regular expression, waiting up to timeoutMs.
QString findWindow(const QStringList& how, int timeoutMs)
{
    // Polls xdotool search every 200 ms with the given criteria (a name pattern or a pid) and
    // keeps the first id it prints; an empty string means nothing was found before the deadline.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const ToolResult found = runTool(QStringLiteral("xdotool"),
                                         QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + how);
        const QString first = QString::fromLatin1(found.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        if (!first.isEmpty())
            return first;
        spin(200);
    }
    return {};
}

// Asks politely first and waits up to 5 s, then kills and waits up to 2 s more.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

bool ChromiumPage::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
}

// Every early return leaves m_windowId empty, which prepare() then reports as false.
ChromiumPage::ChromiumPage(Field field, const QString& text, const QString& profileParent)
    : m_dir(profileParent + QStringLiteral("/chromium-XXXXXX"))
{
    const QString pagePath = m_dir.filePath(QStringLiteral("page.html"));
    QFile file(pagePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(page);
    file.close();
    QUrl url = QUrl::fromLocalFile(pagePath);
    // The text travels percent-encoded in the query, for example "a b" as "a%20b", and the page
    // reads it back with URLSearchParams.
    url.setQuery(QStringLiteral("field=%1&text=%2")
                     .arg(field == Field::contentEditable ? QStringLiteral("editable") : QStringLiteral("textarea"),
                          QString::fromLatin1(QUrl::toPercentEncoding(text))));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // As root Chromium runs only without its sandbox; a profile of its own, nothing shown first.
    m_process.start(
        QStringLiteral("chromium"),
        {QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile")),
         QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-dev-shm-usage"),
         QStringLiteral("--password-store=basic"), QStringLiteral("--ozone-platform=x11"),
         QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
         QStringLiteral("--disable-features=Translate,MediaRouter"), QStringLiteral("--window-position=100,100"),
         QStringLiteral("--window-size=600,300"), QStringLiteral("--app=") + url.toString(QUrl::FullyEncoded)});
    if (!m_process.waitForStarted(5000))
        return;
    // Waits up to 120 s for a visible window titled "QPAGE …", that is for the page itself to
    // load, whether still waiting (W) or ready (R).
    m_windowId = findWindow({QStringLiteral("--name"), QStringLiteral("^QPAGE ")}, 120000);
}

ChromiumPage::~ChromiumPage()
{
    stop(m_process);
}

bool ChromiumPage::prepare()
{
    // The page selects its field only once the document has the focus, so the window is activated
    // again every 200 ms, for up to 60 s, until the title says R.
    if (m_windowId.isEmpty())
        return false;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (windowName(m_windowId).startsWith(pageTitle + QLatin1Char('R')))
            return true;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId});
        spin(200);
    }
    return false;
}

// Empty until the page is ready or while the title after the prefix is not one JSON object; a
// title "QPAGE R{\"t\":\"x\"}" is parsed from its eighth character.
std::optional<QJsonObject> ChromiumPage::state() const
{
    const QString name = windowName(m_windowId);
    if (!name.startsWith(pageTitle + QLatin1Char('R')))
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(name.mid(pageTitle.size() + 1).toUtf8());
    if (!json.isObject())
        return std::nullopt;
    return json.object();
}

// Empty when the page is not ready, so a caller can tell that apart from a field that really holds
// no text.
std::optional<QString> ChromiumPage::text() const
{
    const auto now = state();
    if (!now)
        return std::nullopt;
    return now->value(QStringLiteral("t")).toString();
}

// At most the page's last 40 keys, each written like "Ctrl+Shift+v"; empty when not ready.
QStringList ChromiumPage::keys() const
{
    QStringList keys;
    if (const auto now = state()) {
        for (const QJsonValue& key : now->value(QStringLiteral("k")).toArray())
            keys.append(key.toString());
    }
    return keys;
}

// -1 when the page is not ready, 0 when nothing is selected.
int ChromiumPage::selectedLength() const
{
    const auto now = state();
    return now ? now->value(QStringLiteral("s")).toInt() : -1;
}

QString ChromiumPage::title() const
{
    return windowName(m_windowId);
}

// The page's Date.now() values (at most its last 8 input events), kept as doubles in JSON and
// truncated to qint64 here.
QList<qint64> ChromiumPage::changeTimes() const
{
    QList<qint64> times;
    if (const auto now = state()) {
        for (const QJsonValue& time : now->value(QStringLiteral("i")).toArray())
            times.append(qint64(time.toDouble()));
    }
    return times;
}

// -1 when the page is not ready.
int ChromiumPage::pasteEvents() const
{
    const auto now = state();
    return now ? now->value(QStringLiteral("p")).toInt() : -1;
}

bool RawTerminal::installed(Program program)
{
    return !QStandardPaths::findExecutable(program == Program::xterm ? QStringLiteral("xterm")
                                                                     : QStringLiteral("lxterminal"))
                .isEmpty();
}

// The output file is made by the script's redirection when cat starts, so its existence marks the
// terminal as reading.
RawTerminal::RawTerminal(Program program, const QString& directory) : m_output(directory + QStringLiteral("/received"))
{
    const QString title = QStringLiteral("quorvelin-raw-terminal");
    const QString script = directory + QStringLiteral("/raw.sh");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Raw mode without echo hands each key's bytes to cat unchanged and keeps them off the screen,
    // so the visible first line stays "alpha beta".
    file.write("printf 'alpha beta\\n'\n"
               "stty raw -echo\n"
               "exec cat > \"$1\"\n");
    file.close();
    // This one-string command line is used only by lxterminal; xterm gets the script and file as
    // separate arguments.
    const QString command = QStringLiteral("sh %1 %2").arg(script, m_output);
    if (program == Program::lxterminal) {
        // No menu bar: the first line of text is at the top of the window.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/lxterminal");
        QDir().mkpath(config);
        QFile settings(config + QStringLiteral("/lxterminal.conf"));
        if (!settings.open(QIODevice::WriteOnly))
            return;
        settings.write("[general]\nfontname=Monospace 10\nhidemenubar=true\nhidescrollbar=true\n");
        settings.close();
    }
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    if (program == Program::xterm) {
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"),
                         QStringLiteral("80x10+0+0"), QStringLiteral("-T"), title, QStringLiteral("-e"),
                         QStringLiteral("sh"), script, m_output});
    } else {
        m_process.start(QStringLiteral("lxterminal"),
                        {QStringLiteral("--no-remote"), QStringLiteral("--geometry=80x10"),
                         QStringLiteral("--title=") + title, QStringLiteral("--command=") + command});
    }
    if (!m_process.waitForStarted(5000))
        return;
    // Matched by the exact title, anchored at both ends; the id is kept only if the output file
    // appears within 60 s.
    const QString window =
        findWindow({QStringLiteral("--name"), QStringLiteral("^") + title + QStringLiteral("$")}, 120000);
    // Ready once the program in it is reading.
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(m_output) && !deadline.hasExpired())
        spin(50);
    if (QFile::exists(m_output))
        m_windowId = window;
}

RawTerminal::~RawTerminal()
{
    stop(m_process);
}

bool RawTerminal::prepare()
{
    // Activates the window, puts the pointer on the first line at (30, 8) and triple-clicks it, 80
    // ms apart, to select that line; the chain stops at the first xdotool call that fails.
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId}) &&
           xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_windowId, QStringLiteral("30"),
                    QStringLiteral("8")}) &&
           xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"),
                    QStringLiteral("80"), QStringLiteral("1")});
}

QByteArray RawTerminal::received() const
{
    // Every byte typed since raw mode began; empty when the file cannot be opened.
    QFile file(m_output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DesktopEditor::installed(Program program)
{
    switch (program) {
    case Program::gnomeTextEditor:
        return !QStandardPaths::findExecutable(QStringLiteral("gnome-text-editor")).isEmpty();
    case Program::featherPad:
        return !QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty();
    case Program::writer:
        return !QStandardPaths::findExecutable(QStringLiteral("lowriter")).isEmpty();
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

// The first paragraph, or an empty string when there are none, is what prepare() later waits to
// find in PRIMARY.
DesktopEditor::DesktopEditor(Program program, const QStringList& paragraphs) : m_firstLine(paragraphs.value(0))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // GLib's memory backend keeps GSettings changes inside the process, so the editors neither
    // read nor write stored settings.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    QStringList how;
    if (program == Program::writer) {
        // A flat OpenDocument file, and a profile of its own that shows no first-start dialog.
        QByteArray body;
        // Each paragraph is escaped before wrapping, so "a<b" becomes "<text:p>a&lt;b</text:p>".
        for (const QString& paragraph : paragraphs)
            body += "<text:p>" + paragraph.toHtmlEscaped().toUtf8() + "</text:p>";
        QFile document(m_dir.filePath(QStringLiteral("document.fodt")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("profile/user")));
        QFile registry(m_dir.filePath(QStringLiteral("profile/user/registrymodifications.xcu")));
        // If either file cannot be opened, nothing is started and the window id stays empty.
        if (!document.open(QIODevice::WriteOnly) || !registry.open(QIODevice::WriteOnly))
            return;
        document.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>)" +
                       body + "</office:text></office:body></office:document>\n");
        document.close();
        registry.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowDonation" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)");
        registry.close();
        // LibreOffice takes the profile directory as a file URL, not as a plain path.
        m_process.start(QStringLiteral("lowriter"),
                        {QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("profile"))).toString(),
                         document.fileName()});
        // Writer is found by a window name starting with "document", not by the started pid.
        how = {QStringLiteral("--name"), QStringLiteral("^document")};
    } else {
        QFile document(m_dir.filePath(QStringLiteral("document.txt")));
        if (!document.open(QIODevice::WriteOnly))
            return;
        document.write(paragraphs.join(QLatin1Char('\n')).toUtf8());
        document.close();
        if (program == Program::gnomeTextEditor)
            m_process.start(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone"), document.fileName()});
        else
            m_process.start(QStringLiteral("featherpad"), {QStringLiteral("--standalone"), document.fileName()});
        if (!m_process.waitForStarted(5000))
            return;
        // The text editors are found by the pid of the started process.
        how = {QStringLiteral("--pid"), QString::number(m_process.processId())};
    }
    // Writer gets 300 s to show its window, the others 120 s.
    m_windowId = findWindow(how, program == Program::writer ? 300000 : 120000);
    if (program == Program::writer && !m_windowId.isEmpty()) {
        // soffice runs in a child of the started script: it is stopped by its own id.
        m_officeProcess = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), m_windowId})
                              .output.trimmed()
                              .toLongLong();
    }
}

DesktopEditor::~DesktopEditor()
{
    // The started process goes first, then the office pid: SIGTERM, a wait of up to 5 s while
    // kill(pid, 0) still finds it, then SIGKILL in any case.
    stop(m_process);
    if (m_officeProcess > 0) {
        ::kill(pid_t(m_officeProcess), SIGTERM);
        QDeadlineTimer deadline(5000);
        while (::kill(pid_t(m_officeProcess), 0) == 0 && !deadline.hasExpired())
            spin(50);
        ::kill(pid_t(m_officeProcess), SIGKILL);
    }
}

bool DesktopEditor::prepare()
{
    if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId}))
        return false;
    // Its window shows before the program takes input (a busy machine can keep it loading the
    // document a long while), and the keys it gets before are lost: they go again until the
    // program offers the first line as the PRIMARY selection, as each of these editors does once
    // it selected it. Selecting it again changes nothing. PRIMARY is another program's first, so
    // that the line found there is this editor's.
    const QByteArray selected = m_firstLine.toUtf8();
    // A known other value in PRIMARY, so a stale first line left by an earlier run cannot end the
    // wait at once.
    if (!xclipPut("not yet selected", QStringLiteral("UTF8_STRING"), QStringLiteral("primary")))
        return false;
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // Each attempt sends Ctrl+Home then Shift+End, selecting from the start of the document to
        // the end of the first line.
        if (!xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home")}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("shift+End")}))
            return false;
        // Each attempt then polls PRIMARY every 100 ms for 2 s for the exact UTF-8 bytes of the
        // first line, within the overall 120 s.
        const QDeadlineTimer again(2000);
        while (!again.hasExpired()) {
            if (xclipGet(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")).output == selected)
                return true;
            spin(100);
        }
    }
    return false;
}

std::optional<QString> DesktopEditor::copiedText()
{
    // The selection's TIMESTAMP before the copy; a new value shows that a new owner took the
    // selection.
    const QByteArray before = xclipGet(QStringLiteral("TIMESTAMP")).output;
    if (!xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")}))
        return std::nullopt;
    spin(200);
    if (!xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")}))
        return std::nullopt;
    QDeadlineTimer deadline(5000);
    // Waits up to 5 s for that change; after the deadline the selection is read whatever it holds.
    while (!deadline.hasExpired() && xclipGet(QStringLiteral("TIMESTAMP")).output == before)
        spin(100);
    spin(200);
    QString text = QString::fromUtf8(xclipGet(QStringLiteral("UTF8_STRING")).output);
    // Carriage returns go and every trailing newline is cut, so "a\r\nb\n\n" comes back as "a\nb".
    text.remove(QLatin1Char('\r'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}
