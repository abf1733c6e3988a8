#include "app/appcore.h"
#include "platform/keyposter.h"
#include "platform/textselection.h"
#include "store/platformsettings.h"
#include "store/userdefaults.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// The capture layer reads no settings: the owner hands it the terminal list and the screenshot
// command when it makes it, and again whenever either changes.
class CaptureSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theOwnerHandsTheSettingsInAndFollowsTheirChanges()
    {
        TemporaryHome home;
        const QString settingsFile = home.configHome() + u"/quorvelin/settings.json"_s;
        {
            // Stored before the start, in the older form of the terminal list.
            UserDefaults before(settingsFile);
            before.setObject(terminalWindowClassesKey.key, QByteArray(R"(["my-term", "xterm"])"));
        }
        AppCore core;
        AppCore::Options options;
        options.settingsFile = settingsFile;
        options.storeFile = home.dataHome() + u"/quorvelin/private.sqlite"_s;
        options.secrets = InMemorySecrets::make();
        QVERIFY(!core.start(options));
        const QList<TerminalClass> stored{{u"my-term"_s, TerminalPasteKey::ctrlShiftV},
                                          {u"xterm"_s, TerminalPasteKey::shiftInsert}};
        QCOMPARE(KeyPoster::shared().terminalClasses(), stored);
        QCOMPARE(TextSelection::shared().screenshotCommand(), QStringList());

        const QStringList command{u"my-shot"_s, u"--out"_s, u"%f"_s};
        core.defaultsStore().write(command, screenshotCommandKey);
        QCOMPARE(TextSelection::shared().screenshotCommand(), command);
        core.userDefaults().removeObject(terminalWindowClassesKey.key);
        QCOMPARE(KeyPoster::shared().terminalClasses(), defaultTerminalClasses());
    }
};

QTEST_MAIN(CaptureSettingsTest)
#include "tst_capturesettings.moc"
