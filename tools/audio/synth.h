// Sound effects: the description read from sounds.txt and the synthesiser
// that renders it to 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// A value that changes over time: (time in seconds, value) points,
// held flat before the first and after the last point.
struct Curve {
    std::vector<std::pair<double, double>> points;
    bool logarithmic = false;  // glide in ratio (pitch) instead of linearly

    double at(double t) const;
    bool empty() const { return points.empty(); }
};

enum class Wave { sine, triangle, square, saw, noise };
enum class FilterKind { none, lowpass, bandpass, highpass };

struct Layer {
    Wave wave = Wave::sine;
    std::vector<double> partials;  // extra additive partials 1, 2, 3... (sine only)
    double start = 0.0;            // seconds from the start of the sound
    double gain = 1.0;
    Curve pitch;                   // Hz, times relative to the layer's start
    Curve amp;                     // 0..1
    double vibrato_rate = 0.0;     // Hz
    Curve vibrato_depth;           // cents
    double fm_ratio = 0.0;         // modulator frequency / carrier frequency
    Curve fm_index;                // radians of phase deviation
    FilterKind filter = FilterKind::none;
    double filter_q = 0.707;
    Curve cutoff;                  // Hz
    std::uint32_t seed = 1;        // noise generator seed
};

struct Sound {
    std::string name;
    int rate = 44100;
    double length = 0.0;     // seconds
    double fade_in = 0.003;  // seconds
    double fade_out = 0.02;
    double peak_db = -1.0;   // peak level after normalisation, dBFS
    double echo_delay = 0.0; // seconds; 0 = no echo
    double echo_feedback = 0.0;
    std::vector<Layer> layers;
};

// Parses every "sound" block of the file; throws SourceError on mistakes.
std::vector<Sound> read_sounds(const std::string& path);

// Renders one sound: normalised to its peak level, faded in and out so
// that its first and last samples are silent.
std::vector<std::int16_t> render(const Sound& sound);

}  // namespace audio
