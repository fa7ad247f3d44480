#pragma once

#include <QString>

// The invisible marks that turn the direction of the text around them: the embeddings and overrides
// U+202A-202E, the isolates U+2066-2069 and the marks U+200E, U+200F and U+061C. In a file name one
// makes "…\u202Eexe.mp4" read as another extension; a text from outside loses them before it becomes a
// name, a tag or a line of a notice.
bool is_direction_control(QChar character);

QString without_direction_controls(QString text);
