#pragma once

#include <QString>

class Communicator;

// The three service numbers the user may dial or be called from: the
// voicemail number and the two call-pickup codes, as configured (properties
// 241, 124, 125). An unset property names no number.
namespace ServiceNumbers {

// The translated name ("Voicemail", "My Call Pickup", "Group Call Pickup") of
// a number equal to one of them (case-sensitive); empty for any other number.
QString nameOf(Communicator *communicator, const QString &number);

} // namespace ServiceNumbers
