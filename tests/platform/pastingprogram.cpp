// A program that pastes through the paste transaction and never finishes: it stands in for a tray
// that dies in the middle of an insertion (the test kills it).
//   pasting_program <piece>...
// It prints "pasted <n>" once the focused program fetched the n-th piece, then hands in the next.
#include "platform/keyposter.h"
#include "platform/x11pastetransaction.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

int main(int argc, char* argv[])
{
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a crashed test
    QGuiApplication application(argc, argv);
    QStringList pieces = QCoreApplication::arguments().mid(1);
    if (pieces.isEmpty())
        return 2;
    KeyPoster keys;
    ClipboardPasteTransaction paste(keys);
    int count = 0;
    QObject::connect(&paste, &PasteTransaction::pasted, &application, [&] {
        std::printf("pasted %d\n", ++count);
        std::fflush(stdout);
        if (count < pieces.size())
            paste.paste(pieces.at(count));
    });
    QObject::connect(&paste, &PasteTransaction::failed, &application, [] {
        std::printf("failed\n");
        std::fflush(stdout);
    });
    paste.paste(pieces.first());
    return QGuiApplication::exec();
}
