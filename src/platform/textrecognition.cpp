#include "platform/textrecognition.h"

#include <QPainter>
#include <QStringList>
#include <QtConcurrent>

#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

QFuture<std::optional<QString>> TextReconition::text(const QImage& image, const QString& language)
{
    return QtConcurrent::run([image, language] { return recognize(image, language); });
}

std::optional<QString> TextReconition::recognize(const QImage& image, const QString& language)
{
    if (image.isNull())
        return std::nullopt;
    // Dropping the alpha channel would leave the colour of the transparent pixels, mostly black:
    // dark text on a transparent background would vanish. It is put on white paper first.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    // The engine keeps raw pointers into these pixels until End().
    const QImage pixels = opaque.convertToFormat(QImage::Format_RGB888);
    if (pixels.isNull())
        return std::nullopt;
    try {
        tesseract::TessBaseAPI engine;
        if (engine.Init(nullptr, language.toUtf8().constData(), tesseract::OEM_DEFAULT) != 0)
            return std::nullopt;
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        engine.SetImage(pixels.constBits(), pixels.width(), pixels.height(), 3,
                        static_cast<int>(pixels.bytesPerLine()));
        // Screenshots carry no resolution; this keeps the engine from guessing (and complaining).
        engine.SetSourceResolution(96);
        if (engine.Recognize(nullptr) != 0) {
            engine.End();
            return std::nullopt;
        }
        QStringList lines;
        std::unique_ptr<tesseract::ResultIterator> iterator(engine.GetIterator());
        if (iterator) {
            do {
                std::unique_ptr<char[]> line(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!line)
                    continue;
                const QString text = QString::fromUtf8(line.get()).trimmed();
                if (!text.isEmpty())
                    lines.append(text);
            } while (iterator->Next(tesseract::RIL_TEXTLINE));
        }
        engine.End();
        return lines.join(QStringLiteral(", "));
    } catch (...) {
        // Whatever the engine throws, the caller gets its one answer.
        return std::nullopt;
    }
}
