#pragma once

#include <vector>

// Finds DTMF digits in linear audio: Goertzel filters at the eight DTMF frequencies
// over 40 ms Hann-windowed blocks (one every 20 ms). A block holds a digit when the
// strongest frequency of each group is loud enough, stands clear of the others of its
// group and the two are within 12 dB of each other; a digit counts once it holds for
// three blocks in a row, and again only after a block without it. Other sound (a
// steady tone off the DTMF frequencies, silence) holds no digit.
class DtmfToneDetector
{
public:
    struct Tone
    {
        char digit; // "0"-"9", "*", "#", "A"-"D"
        int startMs; // from the first sample, to the 20 ms step of the blocks
        int milliseconds; // how long it held, to the same step
    };

    // The digits heard, in order.
    static std::vector<Tone> tones(const std::vector<short> &samples, unsigned clockRate = 8000);
};
