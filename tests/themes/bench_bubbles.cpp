#include "themes/messageview.h"
#include "themes/symbols.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTest>

// What a streaming answer repaints many times a second: the bubble outline under the text,
// and the symbols of the footer and palette rows.
class BenchBubbles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paintOutline_data()
    {
        QTest::addColumn<Theme>("theme");
        for (Theme t : {Theme::whatsapp, Theme::imessage, Theme::kakao, Theme::chatgpt})
            QTest::newRow(qPrintable(rawValue(t))) << t;
    }

    void paintOutline()
    {
        QFETCH(Theme, theme);
        QImage image(420, 160, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QBENCHMARK
        {
            MessageView::paintBubble(painter, QRectF(10, 10, 400, 140), theme, ChatBubbleDirection::left, Qt::white);
        }
    }

    void renderBubbleWithText()
    {
        auto* label =
            new QLabel(QStringLiteral("It argues that small teams ship faster\nwhen they own their whole stack."));
        MessageView view(Theme::whatsapp, ChatBubbleDirection::left, label);
        view.resize(view.sizeHint());
        view.layout()->setGeometry(view.rect());
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        QBENCHMARK
        {
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }

    void symbolCached()
    {
        QBENCHMARK
        {
            symbolImage(QStringLiteral("arrow.clockwise"), Qt::black, QSize(16, 16), 2.0);
        }
    }

    void symbolFirstDraw()
    {
        int shade = 0;
        QBENCHMARK
        {
            // A new colour each time, so that every call renders the SVG.
            symbolImage(QStringLiteral("arrow.clockwise"), QColor::fromRgb(shade++ & 0xffffff), QSize(16, 16), 2.0);
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchBubbles bench;
    QStringList arguments = QCoreApplication::arguments();
    // A smoke run: every measured block once.
    if (qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1)
        arguments << QStringLiteral("-iterations") << QStringLiteral("1");
    return QTest::qExec(&bench, arguments);
}
#include "bench_bubbles.moc"
