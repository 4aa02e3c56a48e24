/*
 * Builds a multipart/form-data body part by part and posts it through Qt's network manager. Text
 * is encoded and added as a data part, while a file is opened and added as a device part, so all
 * parts end in the same form. They must be added before post, which ties the request's lifetime to
 * the reply.
 */
#include "AuthoringTools/Torvane/Network/HttpPostRequest.h"

#include <QByteArray>
#include <QFile>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

HttpPostRequest::HttpPostRequest(QObject* parent)
    : QObject(parent), form(new QHttpMultiPart(QHttpMultiPart::FormDataType, this))
{
}

HttpPostRequest::~HttpPostRequest() = default;

QString HttpPostRequest::escape_disposition_name(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        // A name such as a"b comes out as a%22b; other characters pass unchanged.
        if (c == QLatin1Char('"'))
            escaped += QLatin1String("%22");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("%0D");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("%0A");
        else
            escaped += c;
    }
    return escaped;
}

void HttpPostRequest::add_text_part(const QString& name, const QString& value)
{
    add_data_part(name, value.toUtf8());
}

void HttpPostRequest::add_data_part(const QString& name, const QByteArray& bytes)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(escape_disposition_name(name)));
    part.setBody(bytes);
    form->append(part);
}

bool HttpPostRequest::add_file_part(const QString& name, const QString& content_type, const QString& file_path)
{
    auto* file = new QFile(file_path);
    if (!file->open(QIODevice::ReadOnly)) {
        // The file has no parent yet at this point, so it is deleted by hand.
        delete file;
        return false;
    }
    return add_device_part(name, content_type, file, file_path);
}

bool HttpPostRequest::add_device_part(const QString& name, const QString& content_type, QIODevice* device,
                                      const QString& file_name)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    // The two-argument arg fills both places in one pass, so a field name that itself holds %1 is
    // not taken for a marker.
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                       .arg(escape_disposition_name(name), escape_disposition_name(file_name)));
    part.setBodyDevice(device);
    // The device is read while the reply runs, long after this call, so it must live as long as
    // the form.
    device->setParent(form);
    form->append(part);
    return true;
}

QNetworkReply* HttpPostRequest::post(QNetworkAccessManager* manager, const QUrl& url)
{
    QNetworkReply* reply = manager->post(QNetworkRequest(url), form);
    setParent(reply);
    return reply;
}
