#pragma once

#include <QString>

class TorvaneSession;

// Why the picture may not be exported to the file of the URL text or local path: it is the
// photograph the session's open document was made from, which an export never replaces.
// Empty when it may. The export dialog asks it for the name chosen, before any question
// about replacing the file; the export itself asks again.
QString torvane_export_refusal(const TorvaneSession& session, const QString& path);
