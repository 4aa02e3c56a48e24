#pragma once

// Helpers of the annotated-set tests: reports looked up without their line
// ends, and elements parsed from text.

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// True when some report, its line end dropped, equals the text.
inline bool reported(const ReportCapture& capture, const QString& text)
{
    for (const QString& message : capture.inq_messages())
        if (message.trimmed() == text.trimmed())
            return true;
    return false;
}

// A document parsed from XML text held in memory (through a temporary file,
// which is the only way a VXmlDoc reads); root views its root element.
struct ParsedText
{
    explicit ParsedText(const QByteArray& text)
    {
        const QString path = dir.filePath("doc.xml");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        file.close();
        doc = std::make_unique<OrvixVisionLib::VXmlDoc>(OrvixVisionLib::VString(path));
        root = doc->inq_root();
    }
    QTemporaryDir dir;
    std::unique_ptr<OrvixVisionLib::VXmlDoc> doc;
    OrvixVisionLib::VXmlNode root;
};
