// quorvelin-ocr: reads the text of one picture with Tesseract. Standard input holds the header
// "RGB888 <width> <height> <bytes per line>\n" and then the pixels; standard output receives the
// recognised lines joined with ", " (nothing when the picture holds no text) and the exit status
// is 0; any failure exits with 1. The only argument is the Tesseract language ("eng").
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

namespace {

// Pictures larger than this are no screenshot of any screen that exists.
constexpr qint64 maxPixelBytes = qint64(1) << 31;

bool readAll(QByteArray& into, qint64 size)
{
    into.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(STDIN_FILENO, into.data() + done, static_cast<size_t>(size - done));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool readHeader(int& width, int& height, int& bytesPerLine)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 64) {
        if (::read(STDIN_FILENO, &c, 1) != 1)
            return false;
        if (c == '\n')
            break;
        line.append(c);
    }
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 4 || fields.at(0) != "RGB888")
        return false;
    bool ok[3] = {};
    width = fields.at(1).toInt(&ok[0]);
    height = fields.at(2).toInt(&ok[1]);
    bytesPerLine = fields.at(3).toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2] && width > 0 && height > 0 && bytesPerLine >= width * 3 &&
           qint64(bytesPerLine) * height <= maxPixelBytes;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 1;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    QByteArray pixels;
    if (!readHeader(width, height, bytesPerLine) || !readAll(pixels, qint64(bytesPerLine) * height))
        return 1;
    try {
        tesseract::TessBaseAPI engine;
        if (engine.Init(nullptr, argv[1], tesseract::OEM_DEFAULT) != 0)
            return 1;
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        engine.SetImage(reinterpret_cast<const unsigned char*>(pixels.constData()), width, height, 3, bytesPerLine);
        // Screenshots carry no resolution; this keeps the engine from guessing (and complaining).
        engine.SetSourceResolution(96);
        if (engine.Recognize(nullptr) != 0)
            return 1;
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
        // The answer is this program's output, read by the process that started it.
        QFile answer;
        if (!answer.open(STDOUT_FILENO, QIODevice::WriteOnly))
            return 1;
        const QByteArray text = lines.join(QStringLiteral(", ")).toUtf8();
        return answer.write(text) == text.size() && answer.flush() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
