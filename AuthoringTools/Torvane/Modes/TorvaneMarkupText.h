#pragma once

#include <QString>

// Rich text for the help labels of the markup modes: the text in a white font tag, with
// size="N" added for a non-zero size N (0 keeps the document's default size).
QString wrap_in_font(const QString& text, int size);
