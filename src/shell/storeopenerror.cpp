/*
 * Tells the user the store could not be opened. The message is logged, the dialog is shown, and
 * the application's event loop runs until the dialog closes, ending with exit code 1.
 */
#include "shell/storeopenerror.h"

#include "shell/shelllog.h"

#include <QApplication>
#include <QMessageBox>

QString storeOpenErrorMessage(const QString& file, const StoreError& error)
{
    // A busy store gets advice about the other program; any other error shows its own text.
    if (error.kind == StoreError::Kind::busy) {
        return QApplication::translate("StoreOpenError",
                                       "Quorvelin cannot open its store:\n%1\n\nAnother program is using it. Close "
                                       "that program, or the other Quorvelin, and start Quorvelin again.")
            .arg(file);
    }
    return QApplication::translate("StoreOpenError", "Quorvelin cannot open its store:\n%1\n\n%2\n\nThe file was left "
                                                     "as it is. Move it aside to start with a new store.")
        .arg(file, error.text);
}

int reportStoreOpenError(const QString& file, const StoreError& error)
{
    qCCritical(lcShell).noquote() << "Quorvelin cannot open its store" << file + QStringLiteral(":") << error.text;
    // Opened, not exec()'d: the application's own loop runs it, so a termination signal that quits
    // the loop also ends the dialog.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quorvelin"), storeOpenErrorMessage(file, error),
                    QMessageBox::Ok);
    // Any way of closing the dialog ends the loop with code 1.
    QObject::connect(&box, &QMessageBox::finished, &box, [] { QApplication::exit(1); });
    box.open();
    // Returns 1 whatever value exec gives.
    QApplication::exec();
    return 1;
}
