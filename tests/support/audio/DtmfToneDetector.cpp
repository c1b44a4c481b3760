#include "DtmfToneDetector.h"

#include <algorithm>
#include <cmath>

namespace {

const double kFrequencies[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
const char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};
constexpr double kMinimumAmplitude = 1000.0; // of each of the two tones, full scale 32767
constexpr double kClearance = 4.0; // strongest against the rest of its group, in amplitude
constexpr int kBlocksToHold = 3;

// The amplitude of a tone at hz in the block, from a Goertzel filter on the windowed samples.
double amplitudeAt(const std::vector<double> &block, unsigned clockRate, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / clockRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (double sample : block) {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
    // A Hann window halves the sum: a tone of amplitude A gives |X| = A N / 4.
    return 4.0 * std::sqrt(power) / static_cast<double>(block.size());
}

// The digit a block holds, or 0.
char digitOf(const std::vector<double> &block, unsigned clockRate)
{
    double amplitude[8];
    for (int i = 0; i < 8; ++i)
        amplitude[i] = amplitudeAt(block, clockRate, kFrequencies[i]);
    int best[2];
    for (int group = 0; group < 2; ++group) {
        const double *first = amplitude + 4 * group;
        best[group] = static_cast<int>(std::max_element(first, first + 4) - first);
        if (first[best[group]] < kMinimumAmplitude)
            return 0;
        for (int i = 0; i < 4; ++i) {
            if (i != best[group] && first[i] * kClearance > first[best[group]])
                return 0;
        }
    }
    const double twist = amplitude[best[0]] / amplitude[4 + best[1]];
    if (twist > 4.0 || twist < 0.25)
        return 0;
    return kKeys[best[0]][best[1]];
}

} // namespace

std::vector<DtmfToneDetector::Tone> DtmfToneDetector::tones(const std::vector<short> &samples, unsigned clockRate)
{
    const size_t length = clockRate * 40 / 1000;
    const size_t hop = length / 2;
    std::vector<double> window(length);
    for (size_t i = 0; i < length; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(length - 1));

    std::vector<Tone> heard;
    char current = 0;
    int held = 0;
    std::vector<double> block(length);
    for (size_t start = 0; length > 0 && start + length <= samples.size(); start += hop) {
        for (size_t i = 0; i < length; ++i)
            block[i] = samples[start + i] * window[i];
        const char digit = digitOf(block, clockRate);
        held = digit != 0 && digit == current ? held + 1 : 1;
        current = digit;
        // A block's middle 20 ms stand for it: a tone lasts as many steps as it has blocks.
        const auto ms = [&](size_t blocks) { return static_cast<int>(blocks * hop * 1000 / clockRate); };
        if (digit != 0 && held == kBlocksToHold)
            heard.push_back({digit, ms(start / hop + 1 - kBlocksToHold), 0});
        if (digit != 0 && held >= kBlocksToHold)
            heard.back().milliseconds = ms(static_cast<size_t>(held));
    }
    return heard;
}
