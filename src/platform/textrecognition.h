#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <optional>

// Reads the text of an image with Tesseract, on a worker thread, one engine per call.
class TextReconition
{
public:
    // The recognised lines joined with ", " (the empty text when the image holds none), or none
    // when the image is empty or the engine cannot run (missing language data, engine failure).
    // The future always finishes, exactly once.
    static QFuture<std::optional<QString>> text(const QImage& image, const QString& language = QStringLiteral("eng"));

    // The same, synchronously on the caller's thread: never call it on the main thread.
    static std::optional<QString> recognize(const QImage& image, const QString& language);
};
