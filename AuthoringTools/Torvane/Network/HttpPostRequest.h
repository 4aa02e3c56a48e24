#pragma once

#include <QObject>
#include <QString>

class QByteArray;
class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// A form of named fields sent as one HTTP POST with a multipart/form-data body. The parts
// keep the order in which they are added; the boundary and the request's Content-Type are
// those Qt's multipart writer makes. Once posted, the request (with its form and the
// devices of its file parts) belongs to the reply and goes when the caller deletes it.
// A request is posted once.
class HttpPostRequest : public QObject
{
    Q_OBJECT

public:
    explicit HttpPostRequest(QObject* parent);
    ~HttpPostRequest() override;

    // A data part holding the value as UTF-8.
    void add_text_part(const QString& name, const QString& value);
    // A data part: only a Content-Disposition header with the field name, then the bytes.
    void add_data_part(const QString& name, const QByteArray& bytes);
    // A file part read from the file, with the path as its file name. False, adding
    // nothing, when the file cannot be opened for reading.
    bool add_file_part(const QString& name, const QString& content_type, const QString& file_path);
    // A file part whose body is streamed from the device while sending; the form takes the
    // device over. Always true.
    bool add_device_part(const QString& name, const QString& content_type, QIODevice* device,
                         const QString& file_name);

    // Sends the form to the address and hands the request over to the returned reply.
    QNetworkReply* post(QNetworkAccessManager* manager, const QUrl& url);

    // A field or file name as it goes between the quotation marks of a Content-Disposition
    // header: a quotation mark becomes %22, a carriage return %0D and a line feed %0A, so
    // that no name can end the parameter or the header line.
    static QString escape_disposition_name(const QString& name);

private:
    QHttpMultiPart* form = nullptr;
};
