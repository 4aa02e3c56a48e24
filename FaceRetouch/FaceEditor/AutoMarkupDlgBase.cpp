/*
 * Writes each automatic markup error as one line of UTF-8 text to the debug stream, all through
 * write_line.
 */
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZOut.h"

#include <QByteArray>

namespace {

// A null text leaves the prefix alone on the line. The line is assembled first, so prefix, text
// and line feed go out in a single write.
void write_line(const char* prefix, const ZUString* text)
{
    QByteArray line(prefix);
    if (text)
        line += text->to_qstring().toUtf8();
    line += '\n';
    zout().write(line.constData(), line.size());
}

} // namespace

void AutoMarkupDlgNoUi::report_not_initialised(const ZUString& text)
{
    write_line("AutoMarkup error: not initialized: ", &text);
}

void AutoMarkupDlgNoUi::report_engine_failure(const ZUString& text)
{
    write_line("AutoMarkup error: engine failure: ", &text);
}

void AutoMarkupDlgNoUi::report_unexpected_error()
{
    write_line("AutoMarkup error: unexpected error.", nullptr);
}

void AutoMarkupDlgNoUi::report_user_cancelled()
{
    write_line("AutoMarkup error: user cancelled.", nullptr);
}
