#pragma once

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the text of an image with Tesseract, on a worker thread. The engine runs in a helper
// process of its own (quorvelin-ocr), one per call: Tesseract and its libraries are never loaded
// into this process, and nothing of them stays once a recognition is over.
class TextReconition
{
public:
    // The recognised lines joined with ", " (the empty text when the image holds none), or none
    // when the image is empty or the engine cannot run (missing language data, engine failure, no
    // helper). The future always finishes, exactly once.
    static QFuture<std::optional<QString>> text(const QImage& image, const QString& language = QStringLiteral("eng"));

    // The same, synchronously on the caller's thread: never call it on the main thread.
    static std::optional<QString> recognize(const QImage& image, const QString& language);

    // Where a program in this folder looks for the helper, first match wins: $QUORVELIN_OCR_HELPER,
    // beside the program (the build tree), in ../libexec/quorvelin (installed), and, for programs
    // run from elsewhere in the build tree (the tests), where it was built. An installed program
    // never looks into the build tree: whoever can write there could have it run their program.
    static QStringList helperCandidates(const QString& programFolder);

    // How long one recognition may take before its helper is stopped and the answer is none.
    static constexpr int deadlineMs = 120000;
};
