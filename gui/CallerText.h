#pragma once

#include <QString>

// Names and numbers of the other party come from the network and are shown
// in one-line labels, tooltips and titles next to other text. oneLine() turns
// such a text into one line: control characters and line or paragraph
// separators become spaces and the explicit direction controls (embeddings,
// overrides, isolates) are dropped, so that a name cannot reverse itself or
// the text beside it. isolated() wraps a text in a first-strong isolate, so
// that its direction does not leak into the text around it.
namespace CallerText {

QString oneLine(const QString &text);
QString isolated(const QString &text);

} // namespace CallerText
