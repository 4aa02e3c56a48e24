#pragma once

#include <QString>

class TorvaneSession;

// Why the picture may not be exported to the file of the URL text or local path: it names
// the photograph the session's open document was made from, which an export never replaces.
// Empty when it may. Only the names are compared, nothing is looked at (the photograph's
// file system may not answer, and this runs on the window thread): the export dialog asks it
// for the name chosen, before any question about replacing the file, and the export itself
// refuses on its own thread a file that is the photograph by another name (a link).
QString torvane_export_refusal(const TorvaneSession& session, const QString& path);
