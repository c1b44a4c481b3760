#pragma once

#include "CLString.h"

#include <initializer_list>

class LogTag;

// A text with "%s" place markers that comes from outside the program (the
// account's calling-line identity formats, the operator's feature codes, the
// park pattern) and is filled without printf: the format is accepted only when
// it holds exactly the expected number of "%s" markers, "%%" escapes and no
// other "%" (a "%n", "%d", an extra "%s" or a lone "%" refuses it), and the
// arguments are copied as they are, never read as directives.
//
// Immutable after construction; safe to share between threads.
class PlaceMarkerFormat
{
public:
    // How the filled text is used next.
    enum Output {
        // "%%" gives "%"; arguments are copied unchanged.
        PlainText,
        // The filled text is a format again: "%%" gives "%" (so "%%s" leaves a
        // marker for the next step) and every "%" of an argument is doubled, so
        // the next step sees only the markers this format put there.
        FormatText,
    };

    PlaceMarkerFormat(const CLFixedString &format, int markerCount);

    bool isValid() const { return m_problem.isEmpty(); }
    // Why the format was refused; empty when it is valid.
    const CLString &problem() const { return m_problem; }
    const CLString &format() const { return m_format; }
    int markerCount() const { return m_markerCount; }

    // The markers filled in order. False, with out unchanged, when the format
    // was refused or the number of arguments is not the number of markers.
    bool fill(std::initializer_list<CLFixedString> arguments, CLString &out, Output output = PlainText) const;

    // Checks and fills in one step; a refused format is logged as an error
    // under the tag and operation and never filled.
    static bool apply(const CLFixedString &format, std::initializer_list<CLFixedString> arguments, CLString &out,
        const LogTag &tag, const CLString &operation, Output output = PlainText);

private:
    CLString m_format;
    int m_markerCount;
    CLString m_problem;
};
