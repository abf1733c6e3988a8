#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Records what the desktop is asked to open, for the schemes it is given, for as long as it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes) : m_schemes(schemes)
    {
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : std::as_const(m_schemes))
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

private:
    QStringList m_schemes;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};
