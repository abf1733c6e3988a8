/*
 * Gives web-mode tests a blocking way to read a script's result, and a main() that prepares the
 * application before running a test class. evaluate hands runJavaScript a callback and spins the
 * event loop until that callback marks the shared answer done.
 */
#pragma once

#include <QApplication>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

// Runs a script in the page and waits for its value (an invalid QVariant after the timeout).
inline QVariant evaluate(QWebEnginePage* page, const QString& script, quint32 world = QWebEngineScript::MainWorld,
                         int timeoutMs = 10000)
{
    struct Answer
    {
        bool done = false;
        QVariant value;
    };
    // Shared ownership keeps the answer alive if the callback arrives after evaluate has returned
    // on timeout; a stack variable would then be written after it is gone.
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, world, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    // The wait's result is discarded, so a timeout shows only as value still being an invalid
    // QVariant.
    static_cast<void>(QTest::qWaitFor([&] { return answer->done; }, timeoutMs));
    return answer->value;
}

// Qt WebEngine needs shared OpenGL contexts before the application object exists, as in main().
#define WEBMODE_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                        \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
