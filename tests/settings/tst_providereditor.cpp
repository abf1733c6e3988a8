/*
 * Tests the provider editor form against a real store file, settings JSON and Secret Service. Each
 * test gets a fresh TemporaryHome and SettingsCore, builds an editor over the core's root view
 * model, fills its named fields, clicks Save, waits for saveFinished, and then checks the form,
 * the store file, the JSON settings and the keyring. restart() replaces the core on the same home,
 * so anything seen after it was read back from disk or the keyring. A LoopbackServer answers key
 * checks with queued replies, and deadAddress() gives a host where nothing answers. cleanup()
 * deletes the keys of any remaining custom providers before the core and home go, so no key
 * outlasts a test.
 */
#include "loopbackserver.h"
#include "settings/builtinprovidereditors.h"
#include "settings/providereditor.h"
#include "settings/providerstab.h"
#include "store/keychain.h"
#include "storetestsupport.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>

// The provider editor against the real store, settings file and Secret Service, and a chat
// server on loopback: what a save writes and reads back after a restart, the key check, delete,
// refused hosts and a store that refuses the save.
class ProviderEditorTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<SettingsCore> m_core;

    // The old core is destroyed before the new one is built, so two cores never hold the same home
    // at once.
    void restart()
    {
        m_core.reset();
        m_core = std::make_unique<SettingsCore>(*m_home);
    }
    // The reference belongs to the current core and dangles after restart(), so editors and
    // lookups made before a restart must not be used after it.
    RootViewModel& root() { return m_core->root(); }

    // Looks the field up by object name. It returns null when the form has no such field, which
    // rowShown() treats as a row not shown.
    static QLineEdit* field(ProviderEditor& editor, const char* name)
    {
        return editor.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static QPushButton* button(ProviderEditor& editor, const char* name)
    {
        return editor.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static bool rowShown(ProviderEditor& editor, const char* fieldName)
    {
        QWidget* widget = field(editor, fieldName);
        // An absent field and a hidden one both count as not shown, so the data rows can expect
        // false for either.
        return widget && widget->isVisibleTo(&editor);
    }
    static void fill(ProviderEditor& editor, const QString& name, const QString& host, const QString& key,
                     const QString& models)
    {
        field(editor, "nameField")->setText(name);
        field(editor, "hostField")->setText(host);
        field(editor, "apiKeyField")->setText(key);
        // Marks the key as typed. Only then is the text saved as the new key, unlike the untouched
        // field in aKeyNotReadYetIsNotOverwrittenByTheUntouchedField, whose save leaves the stored
        // key in place.
        field(editor, "apiKeyField")->setProperty("edited", true);
        field(editor, "modelsField")->setText(models);
    }
    // Saves and waits for the save (and its key check) to end.
    static bool saveAndWait(ProviderEditor& editor)
    {
        // The spy exists before the click because a refused host can end the save within click().
        // The size check catches that case, and otherwise the helper waits up to 30 s.
        QSignalSpy finished(&editor, &ProviderEditor::saveFinished);
        button(editor, "saveButton")->click();
        return finished.size() > 0 || finished.wait(30000);
    }
    static void clickButton(QMessageBox* box, const QString& text)
    {
        // The button text must match exactly. The helper fails the test when no button of the box
        // has that text.
        for (QAbstractButton* each : box->buttons()) {
            if (each->text() == text) {
                each->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    }
    // A new UUID on each call keeps keys from different tests apart. Id128 gives 32 hex digits
    // with no braces or dashes.
    static QString freshKey() { return QStringLiteral("sk-test-") + QUuid::createUuid().toString(QUuid::Id128); }

    // What a second keychain, without the first one's memory, finds in the Secret Service.
    std::optional<QString> keyInSecretService(const QString& account)
    {
        // A second Keychain on the same service has no cached keys, so its answer can only come
        // from the Secret Service itself.
        Keychain fresh(m_core->core.keychain.service());
        // The outer optional means an answer arrived and the inner one whether a key was found, so
        // "no answer yet" and "no key" stay apart.
        std::optional<std::optional<QString>> found;
        fresh.readKey(account, this, [&](std::optional<QString> key) { found = key; });
        // After 20 s the helper returns a text that equals neither a generated key nor nullopt, so
        // either comparison fails.
        if (!QTest::qWaitFor([&] { return found.has_value(); }, 20000))
            return QStringLiteral("<no answer>");
        return *found;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        restart();
    }
    void cleanup()
    {
        // Clears the keyring entry of each custom provider still listed. This runs while the core
        // is alive, since its keychain does the removal.
        for (const CustomProvider* provider : root().customProviders())
            m_core->core.keychain.setKey(CustomAIProvider::keychainAccountFor(provider->identityText()), std::nullopt);
        // The core goes before the home it keeps its files in.
        m_core.reset();
        m_home.reset();
    }

    void theNewProviderFormOffersEveryRowAndNoDelete()
    {
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        editor.show();
        // The new form has its own title, placeholders in every field, and no delete, host note or
        // key dot.
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("providerTitle"))->text(),
                 QStringLiteral("New OpenAI compatible Provider"));
        for (const char* name : {"nameField", "hostField", "apiKeyField", "modelsField"})
            QVERIFY2(rowShown(editor, name), name);
        QCOMPARE(field(editor, "nameField")->placeholderText(), QStringLiteral("OpenAI"));
        QCOMPARE(field(editor, "hostField")->placeholderText(), QStringLiteral("https://"));
        QCOMPARE(field(editor, "apiKeyField")->placeholderText(),
                 QStringLiteral("Just leave this field empty if not required."));
        QCOMPARE(field(editor, "modelsField")->placeholderText(), QStringLiteral("llama2, mistral, codellama"));
        QVERIFY(!editor.findChild<QLabel*>(QStringLiteral("hostNote"))->isVisibleTo(&editor));
        QVERIFY(!button(editor, "deleteButton")->isVisibleTo(&editor));
        QVERIFY(!editor.findChild<QLabel*>(QStringLiteral("keyStateDot"))->isVisibleTo(&editor));
        // The key is masked as typed.
        QCOMPARE(field(editor, "apiKeyField")->echoMode(), QLineEdit::Password);
    }

    void theRowsFollowWhatTheProviderLetsBeEdited_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("host");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("keyHint");
        // Columns say which rows are shown. No built-in provider shows a name row, and only Ollama
        // has neither key nor key hint.
        QTest::newRow("openai") << u"openai"_qs << false << true << true << true;
        QTest::newRow("ollama: no key, no key hint") << u"ollama"_qs << false << true << false << false;
        QTest::newRow("groq") << u"groq"_qs << false << false << true << true;
        QTest::newRow("anthropic") << u"anthropic"_qs << false << true << true << true;
        QTest::newRow("perplexity") << u"perplexityai"_qs << false << false << true << true;
    }
    void theRowsFollowWhatTheProviderLetsBeEdited()
    {
        QFETCH(QString, id);
        QFETCH(bool, name);
        QFETCH(bool, host);
        QFETCH(bool, key);
        QFETCH(bool, keyHint);
        // The editor is made without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<ProviderEditor> editor(ProvidersTab::makeEditor(root(), id, nullptr));
        QVERIFY(editor);
        editor->show();
        QCOMPARE(rowShown(*editor, "nameField"), name);
        QCOMPARE(rowShown(*editor, "hostField"), host);
        QCOMPARE(rowShown(*editor, "apiKeyField"), key);
        QVERIFY(rowShown(*editor, "modelsField"));
        QWidget* hint = editor->findChild<QWidget*>(QStringLiteral("apiKeyHint"));
        QCOMPARE(hint != nullptr && hint->isVisibleTo(editor.get()), keyHint);
        // Built-in forms leave the key placeholder empty, unlike the new-provider form.
        QCOMPARE(field(*editor, "apiKeyField")->placeholderText(), QString());
        QVERIFY(!button(*editor, "deleteButton")->isVisibleTo(editor.get()));
        // A provider without a configured host shows its default host, in the field and the note.
        const std::optional<QUrl> defaultHost = editor->provider()->defaultHost();
        if (host) {
            QCOMPARE(field(*editor, "hostField")->text(), defaultHost->toString());
            QCOMPARE(field(*editor, "hostField")->placeholderText(), defaultHost->toString());
            QVERIFY(editor->findChild<QLabel*>(QStringLiteral("hostNote"))->text().endsWith(defaultHost->toString()));
        }
    }

    void theBuiltInFormsCarryTheirOwnHints()
    {
        OpenAIProviderEditor openAI(root());
        OllamaProviderEditor ollama(root());
        GroqProviderEditor groq(root());
        // Counts as a link each push button whose "url" property is a valid https URL with a host.
        // Texts are collected in findChildren order, so the Ollama pair is compared in that order.
        const auto links = [](QWidget& editor) {
            QStringList found;
            for (QPushButton* link : editor.findChildren<QPushButton*>()) {
                const QUrl url = link->property("url").toUrl();
                if (url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty())
                    found << link->text();
            }
            return found;
        };
        QCOMPARE(links(openAI), QStringList{u"Create new API-Key on platform.openai.com"_qs});
        QCOMPARE(links(groq), QStringList{u"Create new API-Key on console.groq.com"_qs});
        QCOMPARE(links(ollama), (QStringList{u"Download Ollama"_qs, u"Search for models"_qs}));
        QVERIFY(!ollama.findChild<QWidget*>(QStringLiteral("apiKeyHint")));
        // Groq's key hint is the link alone.
        QVERIFY(groq.findChild<QWidget*>(QStringLiteral("apiKeyHint"))->findChildren<QLabel*>().isEmpty());
        QVERIFY(ollama.findChild<QWidget*>(QStringLiteral("modelsHint"))
                    ->findChild<QLabel*>()
                    ->text()
                    .startsWith(QStringLiteral("Specified the models")));
    }

    void modelNamesAreSplitAtCommasAndTrimmed()
    {
        // Empty pieces between commas are dropped and each name is trimmed of spaces, tabs and
        // newlines, while inner blanks stay, as in "mistral 7b". Empty text gives an empty list,
        // and duplicates are kept as given.
        QCOMPARE(ProviderEditor::modelNames(QStringLiteral("  llama2 ,,mistral 7b,\t codellama,\n")),
                 (QStringList{u"llama2"_qs, u"mistral 7b"_qs, u"codellama"_qs}));
        QCOMPARE(ProviderEditor::modelNames(QString()), QStringList());
        QCOMPARE(ProviderEditor::modelNames(QStringLiteral("a,a")), (QStringList{u"a"_qs, u"a"_qs}));
    }

    void hostsAreCheckedBeforeAnythingIsStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("plainHttpToRemote");
        // An accepted host has an empty error. The url column is the normalised form, trimmed and
        // with a lower-case scheme. Blank text is accepted with no host, and plain http is flagged
        // only for non-loopback hosts.
        QTest::newRow("https, trimmed") << u"  https://api.example.com/v2 \n"_qs << true
                                        << u"https://api.example.com/v2"_qs << false;
        QTest::newRow("empty: no host") << u"   "_qs << true << QString() << false;
        QTest::newRow("http to localhost")
            << u"http://localhost:11434"_qs << true << u"http://localhost:11434"_qs << false;
        QTest::newRow("http to 127.0.0.1")
            << u"http://127.0.0.1:8080"_qs << true << u"http://127.0.0.1:8080"_qs << false;
        QTest::newRow("http to ::1") << u"http://[::1]:8080"_qs << true << u"http://[::1]:8080"_qs << false;
        QTest::newRow("http to a remote host")
            << u"http://llm.example.com"_qs << true << u"http://llm.example.com"_qs << true;
        QTest::newRow("upper-case scheme")
            << u"HTTPS://api.example.com"_qs << true << u"https://api.example.com"_qs << false;
        QTest::newRow("ftp") << u"ftp://files.example.com"_qs << false << QString() << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs << false << QString() << false;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false << QString() << false;
        QTest::newRow("no scheme") << u"api.example.com"_qs << false << QString() << false;
        QTest::newRow("no host") << u"https://"_qs << false << QString() << false;
        QTest::newRow("blank inside") << u"https://api example.com"_qs << false << QString() << false;
    }
    void hostsAreCheckedBeforeAnythingIsStored()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, url);
        QFETCH(bool, plainHttpToRemote);
        const ProviderEditor::HostCheck check = ProviderEditor::checkHost(text);
        QCOMPARE(check.error.isEmpty(), accepted);
        QCOMPARE(check.url ? check.url->toString() : QString(), url);
        QCOMPARE(check.plainHttpToRemote, plainHttpToRemote);
        // Accepted hosts end here. Each refused one is also saved through a form to show that it
        // stops the save.
        if (accepted)
            return;

        // In the form: the message shows, nothing is stored, the form stays as typed.
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        fill(editor, u"Refused"_qs, text, freshKey(), u"m"_qs);
        QVERIFY(saveAndWait(editor));
        QVERIFY(editor.error());
        QVERIFY2(editor.error()->contains(QStringLiteral("http://")), qPrintable(*editor.error()));
        QVERIFY(editor.mode().isNew());
        QCOMPARE(field(editor, "hostField")->text(), text);
        QVERIFY(root().customProviders().isEmpty());
        // Neither the view model nor the store file gained a provider.
        QVERIFY(storedProviderNames(m_core->storePath()).isEmpty());
    }

    void aPlainHttpHostElsewhereIsSavedOnlyAfterAWarning()
    {
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        editor.show();
        fill(editor, u"Clear text"_qs, u"http://llm.example.com"_qs, freshKey(), u"m"_qs);
        QSignalSpy finished(&editor, &ProviderEditor::saveFinished);
        button(editor, "saveButton")->click();
        // The warning opens after the click and counts as part of the check until it is answered.
        QTRY_VERIFY(editor.openMessage());
        QVERIFY(editor.openMessage()->text().contains(QStringLiteral("unencrypted")));
        QVERIFY(editor.isChecking());
        // Cancel ends the save (one saveFinished) and stores nothing.
        clickButton(editor.openMessage(), u"Cancel"_qs);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!editor.isChecking());
        QVERIFY(root().customProviders().isEmpty());

        button(editor, "saveButton")->click();
        QTRY_VERIFY(editor.openMessage());
        // The second attempt goes through on "Save Anyway", and its end is awaited for up to 30 s.
        clickButton(editor.openMessage(), u"Save Anyway"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(customProviderNames(root()), QStringList{u"Clear text"_qs});

        // Loopback hosts, and hosts that get no key, need no warning.
        ProviderEditor local(root(), ProviderEditor::Mode::newProvider());
        // deadAddress() is a loopback address, so no warning may appear. The check passes when no
        // message is open or the open one does not mention "unencrypted".
        fill(local, u"Local"_qs, deadAddress().toString(), freshKey(), u"m"_qs);
        QVERIFY(saveAndWait(local));
        QVERIFY(!local.openMessage() || local.openMessage()->text().contains(QStringLiteral("unencrypted")) == false);
        QCOMPARE(customProviderNames(root()), (QStringList{u"Clear text"_qs, u"Local"_qs}));
    }

    void aNewProviderIsStoredWithItsKeyOnlyInTheSecretServiceAndChecked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<std::optional<ProviderEditor::KeyState>>("state");
        QTest::addColumn<QString>("alert");
        // Rows: a text answer makes the key valid, and an empty answer makes it not valid. A 401
        // leaves it unknown and shows the server's message. With no server it stays unknown with
        // some error, "?" meaning only that an error exists.
        QTest::newRow("good key") << 200 << openAIEvent(u"Hello"_qs) << true
                                  << std::optional(ProviderEditor::KeyState::valid) << QString();
        QTest::newRow("empty answer") << 200 << openAIEvent(QString()) << true
                                      << std::optional(ProviderEditor::KeyState::notValid) << QString();
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided"}})") << true
                             << std::optional(ProviderEditor::KeyState::unknown) << u"Incorrect API key provided"_qs;
        QTest::newRow("no server") << 0 << QByteArray() << false << std::optional(ProviderEditor::KeyState::unknown)
                                   << u"?"_qs;
    }
    void aNewProviderIsStoredWithItsKeyOnlyInTheSecretServiceAndChecked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, serverUp);
        QFETCH(std::optional<ProviderEditor::KeyState>, state);
        QFETCH(QString, alert);

        LoopbackServer server;
        // Two replies are queued, one for each save in this test; the request count is read after
        // the first.
        for (int i = 0; i < 2; ++i)
            server.enqueue({status, status == 200 ? "text/event-stream" : "application/json", {body}});
        const QUrl host = serverUp ? server.url() : deadAddress();
        const QString key = freshKey();

        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        QSignalSpy dismissed(&editor, &ProviderEditor::dismissRequested);
        editor.show();
        fill(editor, u"Loopback"_qs, host.toString(), key, u" test-model , second-model"_qs);
        QVERIFY(saveAndWait(editor));
        QVERIFY(!editor.isChecking());
        QCOMPARE(editor.keyState(), state);
        if (alert.isEmpty()) {
            QVERIFY2(!editor.error(), qPrintable(editor.error().value_or(QString())));
        } else {
            QVERIFY(editor.error());
            if (alert != QStringLiteral("?"))
                QVERIFY2(editor.error()->contains(alert), qPrintable(*editor.error()));
        }
        if (serverUp) {
            QCOMPARE(server.requests().size(), 1);
            // The key is sent as a Bearer token in the authorization header.
            QCOMPARE(server.requests().first().headers.value("authorization"), "Bearer " + key.toUtf8());
        }

        // Stored under the editor's identifier, now edited in place.
        const QString id = uuidText(editor.newProviderIdentifier());
        QVERIFY(!editor.mode().isNew());
        QCOMPARE(editor.mode().providerId(), id);
        QVERIFY(button(editor, "deleteButton")->isVisibleTo(&editor));
        QCOMPARE(storedProviderNames(m_core->storePath()), QStringList{u"Loopback"_qs});
        const QString account = CustomAIProvider::keychainAccountFor(id);
        // Keychain writes are asynchronous, so the queue must drain before the second keychain
        // reads.
        QTRY_COMPARE_WITH_TIMEOUT(m_core->core.keychain.pendingWrites(), 0, 20000);
        QCOMPARE(keyInSecretService(account), std::optional(key));
        // No file under the temporary home or the real home holds the key's bytes: it lives only
        // in the keyring.
        QCOMPARE(fileHolding({m_home->path(), QDir::homePath()}, key.toUtf8()), QString());

        // A second save updates the same provider, found again by its id after the list rebuilt.
        SettingsCore::settle();
        field(editor, "nameField")->setText(u"Loopback renamed"_qs);
        QVERIFY(saveAndWait(editor));
        QCOMPARE(storedProviderNames(m_core->storePath()), QStringList{u"Loopback renamed"_qs});
        QCOMPARE(root().customProviders().size(), 1);

        // After a restart the form loads what was saved.
        restart();
        std::unique_ptr<ProviderEditor> again(ProvidersTab::makeEditor(root(), id, nullptr));
        QVERIFY(again);
        // The key field fills only after the new core's keychain has read the key, hence the timed
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(field(*again, "apiKeyField")->text(), key, 20000);
        QCOMPARE(field(*again, "nameField")->text(), u"Loopback renamed"_qs);
        QCOMPARE(field(*again, "hostField")->text(), host.toString());
        // Models come back trimmed and joined with ", ".
        QCOMPARE(field(*again, "modelsField")->text(), u"test-model, second-model"_qs);
        QCOMPARE(dismissed.size(), 0);
    }

    void deletingAProviderRemovesItAndItsKey()
    {
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        fill(editor, u"Doomed"_qs, QString(), freshKey(), u"m"_qs);
        // An empty host gives nothing to check, so keyState stays nullopt and no error shows.
        QVERIFY(saveAndWait(editor)); // no host: stored, nothing checked
        QCOMPARE(editor.keyState(), std::nullopt);
        QVERIFY(!editor.error());
        const QString account = CustomAIProvider::keychainAccountFor(editor.mode().providerId());
        QTRY_COMPARE_WITH_TIMEOUT(m_core->core.keychain.pendingWrites(), 0, 20000);
        QVERIFY(keyInSecretService(account).has_value());

        QSignalSpy dismissed(&editor, &ProviderEditor::dismissRequested);
        button(editor, "deleteButton")->click();
        // Delete dismisses the form at once, within the click.
        QCOMPARE(dismissed.size(), 1);
        QVERIFY(root().customProviders().isEmpty());
        QVERIFY(storedProviderNames(m_core->storePath()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_core->core.keychain.pendingWrites(), 0, 20000);
        // Once writes drain, the keyring no longer holds the key.
        QCOMPARE(keyInSecretService(account), std::nullopt);
    }

    void aRefusedSaveIsShownAndTheFormAndListsStayTrue()
    {
        // Another program makes the file refuse new providers.
        QVERIFY(runOnFile(m_core->storePath(), {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CustomProvider "
                                                               "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")}));
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        editor.show();
        const QString key = freshKey();
        fill(editor, u"Refused"_qs, deadAddress().toString(), key, u"a, b"_qs);
        QSignalSpy dismissed(&editor, &ProviderEditor::dismissRequested);
        QVERIFY(saveAndWait(editor));
        QVERIFY(editor.error());
        QVERIFY2(editor.error()->contains(QStringLiteral("refused by test")), qPrintable(*editor.error()));
        // The failure also opens an alert titled "Error"; the form is not dismissed and keeps what
        // was typed.
        QVERIFY(editor.openMessage());
        QCOMPARE(editor.openMessage()->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(dismissed.size(), 0);
        QVERIFY(editor.mode().isNew());
        QCOMPARE(field(editor, "nameField")->text(), u"Refused"_qs);
        QCOMPARE(field(editor, "apiKeyField")->text(), key);
        QCOMPARE(field(editor, "modelsField")->text(), u"a, b"_qs);
        SettingsCore::settle();
        // After settling, the view model's list matches the file, so the refused provider appears
        // in neither.
        QCOMPARE(customProviderNames(root()), storedProviderNames(m_core->storePath()));
        QTRY_COMPARE_WITH_TIMEOUT(m_core->core.keychain.pendingWrites(), 0, 20000);
        // No key was written for the provider that was not stored.
        QCOMPARE(keyInSecretService(CustomAIProvider::keychainAccountFor(uuidText(editor.newProviderIdentifier()))),
                 std::nullopt);

        // Dismissing the alert clears the error; once the file takes writes the same form saves.
        clickButton(editor.openMessage(), u"Dismiss"_qs);
        QTRY_VERIFY(!editor.error());
        QVERIFY(runOnFile(m_core->storePath(), {QStringLiteral("DROP TRIGGER refuse")}));
        QVERIFY(saveAndWait(editor));
        QCOMPARE(storedProviderNames(m_core->storePath()), QStringList{u"Refused"_qs});

        // A refused delete keeps the form open and the provider listed.
        QVERIFY(runOnFile(m_core->storePath(), {QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON CustomProvider "
                                                               "BEGIN SELECT RAISE(ABORT, 'kept by test'); END")}));
        SettingsCore::settle();
        button(editor, "deleteButton")->click();
        QCOMPARE(dismissed.size(), 0);
        QVERIFY(editor.error() && editor.error()->contains(QStringLiteral("kept by test")));
        QCOMPARE(customProviderNames(root()), QStringList{u"Refused"_qs});
        QCOMPARE(storedProviderNames(m_core->storePath()), QStringList{u"Refused"_qs});
    }

    void aBuiltInProviderKeepsHostAndModelsInItsSettingsAcrossARestart()
    {
        {
            OllamaProviderEditor editor(root());
            editor.show();
            QCOMPARE(field(editor, "hostField")->text(), u"http://localhost:11434"_qs);
            const QUrl dead = deadAddress();
            // Spaces around the host are trimmed before storing. Models " llama2 ,, my model,\n"
            // are stored as ["ollama::llama2", "ollama::my model"], each prefixed with "ollama::".
            field(editor, "hostField")->setText(QStringLiteral("  ") + dead.toString() + QStringLiteral(" "));
            field(editor, "modelsField")->setText(u" llama2 ,, my model,\n"_qs);
            QVERIFY(saveAndWait(editor));
            // Ollama needs no key: the check runs, and finds no server.
            QCOMPARE(editor.keyState(), std::optional(ProviderEditor::KeyState::unknown));
            const QJsonObject stored = m_core->storedJson(u"ollamaConfiguration"_qs).toObject();
            QCOMPARE(stored.value(QLatin1String("host")).toString(), dead.toString());
            QCOMPARE(stored.value(QLatin1String("models")).toArray(),
                     (QJsonArray{u"ollama::llama2"_qs, u"ollama::my model"_qs}));
        }
        restart();
        {
            OllamaProviderEditor editor(root());
            // After the restart the form reads the stored host, a loopback address with a port,
            // and the models rejoined.
            QVERIFY(field(editor, "hostField")->text().startsWith(QStringLiteral("http://127.0.0.1:")));
            QCOMPARE(field(editor, "modelsField")->text(), u"llama2, my model"_qs);
            // An emptied host clears the configured one, so the default applies again.
            field(editor, "hostField")->clear();
            field(editor, "modelsField")->clear();
            QVERIFY(saveAndWait(editor));
            QCOMPARE(editor.provider()->host(), std::optional(QUrl(u"http://localhost:11434"_qs)));
            QCOMPARE(m_core->storedJson(u"ollamaConfiguration"_qs).toObject().value(QLatin1String("models")),
                     QJsonValue(QJsonArray()));
        }
    }

    void anEditorGoneDuringTheCheckIsNotAnswered()
    {
        LoopbackServer server;
        // The server never ends this reply, so the key check stays open.
        server.enqueue({200, "text/event-stream", {}, LoopbackServer::Ending::hang});
        auto editor = std::make_unique<ProviderEditor>(root(), ProviderEditor::Mode::newProvider());
        fill(*editor, u"Slow"_qs, server.url().toString(), freshKey(), u"m"_qs);
        button(*editor, "saveButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() == 1, 20000);
        QVERIFY(editor->isChecking());
        // The editor is destroyed while its check is still running.
        editor.reset();
        // The list is rebuilt meanwhile; nothing may reach the editor that is gone.
        root().updateAIProviders();
        QTest::qWait(300);
        SettingsCore::settle();
        QCOMPARE(customProviderNames(root()), QStringList{u"Slow"_qs});
    }

    void aKeyNotReadYetIsNotOverwrittenByTheUntouchedField()
    {
        const QString key = freshKey();
        QString id;
        {
            ProviderEditor first(root(), ProviderEditor::Mode::newProvider());
            fill(first, u"Kept"_qs, QString(), key, u"m"_qs);
            QVERIFY(saveAndWait(first));
            id = first.mode().providerId();
        }
        // The new core's keychain has read nothing yet, as the loading status shows.
        restart(); // a keychain that has read nothing yet
        const QString account = CustomAIProvider::keychainAccountFor(id);
        std::unique_ptr<ProviderEditor> editor(ProvidersTab::makeEditor(root(), id, nullptr));
        QCOMPARE(m_core->core.keychain.status(account), Keychain::Status::loading);
        // Only the models change; the key field is still empty and was never marked edited.
        field(*editor, "modelsField")->setText(u"m, n"_qs);
        QVERIFY(saveAndWait(*editor));
        QTRY_COMPARE_WITH_TIMEOUT(m_core->core.keychain.pendingWrites(), 0, 20000);
        // The keyring still holds the original key, and the field fills with it once it has been
        // read.
        QCOMPARE(keyInSecretService(account), std::optional(key));
        QTRY_COMPARE_WITH_TIMEOUT(field(*editor, "apiKeyField")->text(), key, 20000);
    }

    void whatTheUserTypedSurvivesTheFormBeingShownAgain()
    {
        std::unique_ptr<ProviderEditor> editor(ProvidersTab::makeEditor(root(), u"anthropic"_qs, nullptr));
        editor->show();
        field(*editor, "hostField")->setText(u"https://typed.example.com"_qs);
        field(*editor, "modelsField")->setText(u"typed-model"_qs);
        // Hiding and showing again does not reload the form from the provider.
        editor->hide();
        editor->show();
        QCOMPARE(field(*editor, "hostField")->text(), u"https://typed.example.com"_qs);
        QCOMPARE(field(*editor, "modelsField")->text(), u"typed-model"_qs);
    }

    // Runs only as its own test, in a session without a Secret Service (see window.cmake).
    void aKeyTheKeyringRefusesIsShownAndNotKept()
    {
        // Skipped unless the environment variable marks a session without a keyring.
        if (!qEnvironmentVariableIsSet("QUORVELIN_TEST_WITHOUT_KEYRING"))
            QSKIP("needs a session without a Secret Service");
        ProviderEditor editor(root(), ProviderEditor::Mode::newProvider());
        fill(editor, u"No keyring"_qs, deadAddress().toString(), freshKey(), u"m"_qs);
        QVERIFY(saveAndWait(editor));
        QVERIFY(!editor.isChecking());
        QCOMPARE(editor.keyState(), std::nullopt);
        // Logs the exact message shown under the key field.
        qInfo().noquote() << "shown under the key field:" << editor.keyError();
        QVERIFY2(editor.keyError().contains(QStringLiteral("No keyring is running")), qPrintable(editor.keyError()));
        QVERIFY(editor.findChild<QLabel*>(QStringLiteral("keyError"))->isVisibleTo(&editor));
        // The provider itself is stored; its key is not, and the memory does not pretend it is.
        QCOMPARE(storedProviderNames(m_core->storePath()), QStringList{u"No keyring"_qs});
        const QString account = CustomAIProvider::keychainAccountFor(editor.mode().providerId());
        // Once the keychain has finished loading, neither its memory nor the provider reports a
        // key.
        QTRY_VERIFY_WITH_TIMEOUT(m_core->core.keychain.status(account) == Keychain::Status::loaded, 20000);
        QCOMPARE(m_core->core.keychain.key(account), std::nullopt);
        QCOMPARE(editor.provider()->apiKey(), std::nullopt);
    }
};

QTEST_MAIN(ProviderEditorTest)
#include "tst_providereditor.moc"
