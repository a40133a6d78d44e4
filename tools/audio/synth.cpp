/*
 * Parses sound descriptions into layers and renders a sound to 16-bit samples. read_sounds goes
 * line by line, applies each setting to the newest sound or layer, and checks completeness once
 * the whole file is read. render sums the layers into one buffer of doubles through render_layer,
 * then applies echo, offset removal, normalisation and fades in that order. Curves carry the
 * values that change over time.
 */
#include "synth.h"

#include "text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

// Finds the segment around t by binary search and interpolates along it, so the points must be in
// time order. With points (0, 100) and (1, 400), t = 0.5 gives 200 when logarithmic and 250 when
// linear.
double Curve::at(double t) const
{
    if (points.empty())
        return 0.0;
    if (t <= points.front().first)
        return points.front().second;
    if (t >= points.back().first)
        return points.back().second;
    // The returns above leave t strictly between the first and last times, so next and prev both
    // exist. upper_bound passes all points at one time, so a repeated time acts as a jump to the
    // later value.
    auto next = std::upper_bound(points.begin(), points.end(), t,
                                 [](double x, const auto& p) { return x < p.first; });
    auto prev = next - 1;
    double span = next->first - prev->first;
    double f = span > 0.0 ? (t - prev->first) / span : 1.0;
    // A glide by ratio needs both ends above 0; otherwise the segment is a straight line.
    if (logarithmic && prev->second > 0.0 && next->second > 0.0)
        return prev->second * std::pow(next->second / prev->second, f);
    return prev->second + (next->second - prev->second) * f;
}

namespace {

const double pi = std::numbers::pi;

// Ties one line to its file path so that argument errors name the place. It holds references, so
// it must not outlive the line.
struct Reader {
    const std::string& path;
    const Line& line;

    [[noreturn]] void error(const std::string& message) const { fail(path, line.number, message); }

    void need(std::size_t min_args, std::size_t max_args) const
    {
        // Word 0 is the keyword. read_lines returns no empty lines, so the subtraction cannot
        // wrap.
        std::size_t n = line.words.size() - 1;
        if (n < min_args || n > max_args)
            error("'" + line.words[0] + "' takes " +
                  (min_args == max_args ? std::to_string(min_args)
                                        : std::to_string(min_args) + " to " + std::to_string(max_args)) +
                  " values");
    }

    // The index is not checked here; callers run need() first so that the word exists.
    double number(std::size_t i) const
    {
        double v = 0.0;
        if (!parse_double(line.words[i], v))
            error("'" + line.words[i] + "' is not a number");
        return v;
    }

    // A value in a curve: a number, or a note name for pitches.
    double value(const std::string& word, bool pitch) const
    {
        double v = 0.0;
        if (parse_double(word, v))
            return v;
        int note = 0;
        // Equal temperament around A4, note 69, at 440 Hz: "A5" is note 81, so it gives 440 *
        // 2^(12/12) = 880 Hz.
        if (pitch && parse_note_name(word, note))
            return 440.0 * std::pow(2.0, (note - 69) / 12.0);
        error("'" + word + "' is not a " + std::string(pitch ? "frequency or note name" : "number"));
    }

    // Words from index 'first' on: "time:value" points in rising time
    // order, or a single constant value.
    Curve curve(std::size_t first, bool pitch) const
    {
        Curve c;
        c.logarithmic = pitch;
        if (first >= line.words.size())
            error("'" + line.words[0] + "' needs a value or time:value points");
        for (std::size_t i = first; i < line.words.size(); ++i) {
            const std::string& w = line.words[i];
            auto colon = w.find(':');
            if (colon == std::string::npos) {
                // A word without a colon is a constant and must stand alone. It becomes one point
                // at time 0, which Curve::at holds for all times.
                if (line.words.size() - first != 1)
                    error("'" + w + "': write points as time:value");
                c.points.emplace_back(0.0, value(w, pitch));
                continue;
            }
            double t = 0.0;
            if (!parse_double(w.substr(0, colon), t) || t < 0.0)
                error("'" + w + "': bad time");
            // Equal times pass, which allows a jump: with "0:1 0.5:1 0.5:0" the value drops from 1
            // to 0 at 0.5 s.
            if (!c.points.empty() && t < c.points.back().first)
                error("'" + w + "': times must not go back");
            c.points.emplace_back(t, value(w.substr(colon + 1), pitch));
        }
        // Gliding by ratio needs values above 0. Note names meet this by themselves, so the check
        // is for plain numbers.
        if (pitch)
            for (auto& p : c.points)
                if (p.second <= 0.0)
                    error("pitches must be above 0 Hz");
        return c;
    }
};

}  // namespace

// 'sound' opens a sound and 'layer' opens a layer in it. Words for the sound are tried before
// words for the layer, so they are accepted after a 'layer' line too. A repeated setting replaces
// the earlier one.
std::vector<Sound> read_sounds(const std::string& path)
{
    std::vector<Sound> sounds;
    for (const Line& line : read_lines(path)) {
        Reader r{path, line};
        const std::string& key = line.words[0];
        if (key == "sound") {
            r.need(1, 1);
            sounds.emplace_back();
            sounds.back().name = line.words[1];
            continue;
        }
        if (sounds.empty())
            r.error("'" + key + "' before the first 'sound'");
        Sound& s = sounds.back();
        if (key == "layer") {
            r.need(0, 0);
            s.layers.emplace_back();
            // Gives the layers of one sound different default seeds, so their noise differs, yet
            // the same source renders the same way each time. Adding a sound or layer further up
            // shifts the defaults below it; a 'seed' line pins one.
            s.layers.back().seed = static_cast<std::uint32_t>(0x9E3779B9u * (s.layers.size() + sounds.size()));
            continue;
        }
        if (key == "rate") {
            r.need(1, 1);
            double v = r.number(1);
            if (v != 22050 && v != 44100)
                r.error("rate must be 22050 or 44100");
            s.rate = static_cast<int>(v);
        } else if (key == "length") {
            r.need(1, 1);
            s.length = r.number(1);
            if (s.length <= 0.0 || s.length > 10.0)
                r.error("length must be above 0 and at most 10 seconds");
        } else if (key == "fade") {
            r.need(2, 2);
            s.fade_in = r.number(1);
            s.fade_out = r.number(2);
            if (s.fade_in <= 0.0 || s.fade_out <= 0.0)
                r.error("fades must be longer than 0");
        } else if (key == "peak") {
            r.need(1, 1);
            s.peak_db = r.number(1);
            if (s.peak_db >= 0.0 || s.peak_db < -30.0)
                r.error("peak is in dBFS, below 0");
        } else if (key == "echo") {
            r.need(2, 2);
            s.echo_delay = r.number(1);
            s.echo_feedback = r.number(2);
            // Feedback below 1 makes each repeat quieter than the one before, so the echo dies
            // away. render takes a delay of 0 to mean no echo.
            if (s.echo_delay <= 0.0 || s.echo_feedback < 0.0 || s.echo_feedback >= 1.0)
                r.error("echo takes a delay above 0 and a feedback from 0 to below 1");
        } else {
            if (s.layers.empty())
                r.error("'" + key + "' is unknown, or belongs in a 'layer'");
            Layer& l = s.layers.back();
            if (key == "wave") {
                r.need(1, 1);
                const std::string& w = line.words[1];
                if (w == "sine")
                    l.wave = Wave::sine;
                else if (w == "triangle")
                    l.wave = Wave::triangle;
                else if (w == "square")
                    l.wave = Wave::square;
                else if (w == "saw")
                    l.wave = Wave::saw;
                else if (w == "noise")
                    l.wave = Wave::noise;
                else
                    r.error("unknown wave '" + w + "' (sine, triangle, square, saw, noise)");
            } else if (key == "partials") {
                // Also sets the wave to sine, the only one for which harmonics() reads the
                // partials. A later 'wave' line with another shape leaves them unread.
                r.need(1, 64);
                l.wave = Wave::sine;
                l.partials.clear();
                for (std::size_t i = 1; i < line.words.size(); ++i)
                    l.partials.push_back(r.number(i));
            } else if (key == "start") {
                r.need(1, 1);
                l.start = r.number(1);
                if (l.start < 0.0)
                    r.error("start must not be negative");
            } else if (key == "gain") {
                r.need(1, 1);
                l.gain = r.number(1);
            } else if (key == "pitch") {
                l.pitch = r.curve(1, true);
            } else if (key == "amp") {
                l.amp = r.curve(1, false);
            } else if (key == "vibrato") {
                r.need(2, 64);
                // The rate is one number and the depth curve takes the remaining words.
                // render_layer applies vibrato only when the rate is above 0.
                l.vibrato_rate = r.number(1);
                l.vibrato_depth = r.curve(2, false);
            } else if (key == "fm") {
                r.need(2, 64);
                l.fm_ratio = r.number(1);
                l.fm_index = r.curve(2, false);
            } else if (key == "filter") {
                r.need(3, 64);
                const std::string& k = line.words[1];
                if (k == "lowpass")
                    l.filter = FilterKind::lowpass;
                else if (k == "bandpass")
                    l.filter = FilterKind::bandpass;
                else if (k == "highpass")
                    l.filter = FilterKind::highpass;
                else
                    r.error("unknown filter '" + k + "' (lowpass, bandpass, highpass)");
                l.filter_q = r.number(2);
                // Filter::step divides by Q, so values near 0 are refused.
                if (l.filter_q <= 0.1)
                    r.error("filter Q must be above 0.1");
                l.cutoff = r.curve(3, true);
            } else if (key == "seed") {
                r.need(1, 1);
                l.seed = static_cast<std::uint32_t>(r.number(1));
                // The noise generator would stay at 0 forever from a zero seed. Testing after the
                // cast also refuses 0.5, which becomes 0.
                if (l.seed == 0)
                    r.error("seed must not be 0");
            } else {
                r.error("unknown word '" + key + "'");
            }
        }
    }
    // These checks wait until the end because settings may come in any order. Noise does not read
    // the pitch, so only the other waves need one.
    for (const Sound& s : sounds) {
        if (s.length <= 0.0)
            throw SourceError(path + ": sound '" + s.name + "' has no length");
        if (s.layers.empty())
            throw SourceError(path + ": sound '" + s.name + "' has no layer");
        for (const Layer& l : s.layers)
            if (l.wave != Wave::noise && l.pitch.empty())
                throw SourceError(path + ": a layer of sound '" + s.name + "' has no pitch");
    }
    return sounds;
}

namespace {

// Amplitudes of the harmonics 1, 2, 3... of a wave (index 0 = harmonic 1).
std::vector<double> harmonics(const Layer& l, int count)
{
    std::vector<double> a(static_cast<std::size_t>(count), 0.0);
    for (int k = 1; k <= count; ++k) {
        double v = 0.0;
        switch (l.wave) {
        case Wave::sine:
            // A plain sine is harmonic 1 alone; with partials given, harmonics past the end of the
            // list stay 0.
            if (l.partials.empty())
                v = k == 1 ? 1.0 : 0.0;
            else if (k <= static_cast<int>(l.partials.size()))
                v = l.partials[static_cast<std::size_t>(k - 1)];
            break;
        case Wave::triangle:
            // Odd harmonics with alternating signs: about 0.811 for k = 1, -0.090 for k = 3 and
            // 0.032 for k = 5.
            if (k % 2 == 1)
                v = 8.0 / (pi * pi) / (k * k) * (((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0);
            break;
        case Wave::square:
            // Odd harmonics falling as 1/k: about 1.273 for k = 1 and 0.424 for k = 3.
            if (k % 2 == 1)
                v = 4.0 / pi / k;
            break;
        case Wave::saw:
            // Harmonics with alternating signs: about 0.637, -0.318 and 0.212 for k = 1, 2 and 3.
            v = 2.0 / pi / k * (k % 2 == 1 ? 1.0 : -1.0);
            break;
        case Wave::noise:
            break;
        }
        a[static_cast<std::size_t>(k - 1)] = v;
    }
    return a;
}

// Topology-preserving state-variable filter; stays stable while the
// cutoff moves.
struct Filter {
    // Integrator states carried from one sample to the next, so each layer needs a Filter of its
    // own.
    double ic1 = 0.0, ic2 = 0.0;

    double step(FilterKind kind, double x, double cutoff, double q, double rate)
    {
        // tan grows without bound as the cutoff nears half the sample rate, hence the upper limit,
        // which is 19845 Hz at 44100 Hz.
        double g = std::tan(pi * std::clamp(cutoff, 20.0, 0.45 * rate) / rate);
        // k is the damping, smaller for a higher Q. a1 to a3 solve both integrators together for
        // the current sample, so the feedback needs no extra sample of delay.
        double k = 1.0 / q;
        double a1 = 1.0 / (1.0 + g * (g + k));
        double a2 = g * a1;
        double a3 = g * a2;
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        // Both outputs are computed from the old states, so the states may change only now: each
        // becomes twice its output less its old value.
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        switch (kind) {
        case FilterKind::lowpass: return v2;
        case FilterKind::bandpass: return v1;
        case FilterKind::highpass: return x - k * v1 - v2;
        case FilterKind::none: break;
        }
        return x;
    }
};

// Adds one layer to mix, from its start to the end of the buffer; a start past the end adds
// nothing. Pitched waves are sums of harmonics driven by one running phase, so a change of pitch
// bends the wave without a jump.
void render_layer(const Layer& l, int rate, std::vector<double>& mix)
{
    const std::size_t n = mix.size();
    const std::size_t first = static_cast<std::size_t>(std::lround(l.start * rate));
    const int max_harmonic = 256;
    const std::vector<double> amps = harmonics(l, max_harmonic);
    // Lets the loop over harmonics end early: a plain sine needs one pass per sample instead of
    // 256.
    int last_harmonic = 0;
    for (int k = 1; k <= max_harmonic; ++k)
        if (amps[static_cast<std::size_t>(k - 1)] != 0.0)
            last_harmonic = k;
    const double nyquist = 0.5 * rate;
    std::uint32_t noise = l.seed;
    Filter filter;
    double phase = 0.0;
    for (std::size_t i = first; i < n; ++i) {
        // Curve times count from the layer's own start, not from the start of the sound.
        double t = static_cast<double>(i - first) / rate;
        // Without an amp curve the layer plays at full level; at() on an empty curve would give 0
        // and silence it.
        double amp = l.amp.empty() ? 1.0 : l.amp.at(t);
        double x = 0.0;
        if (l.wave == Wave::noise) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Maps the 32-bit state to the range from -1 to 1: 2147483648 gives 0.
            x = static_cast<double>(noise) / 2147483648.0 - 1.0;
        } else {
            double f = l.pitch.at(t);
            if (l.vibrato_rate > 0.0) {
                double cents = l.vibrato_depth.at(t) * std::sin(2.0 * pi * l.vibrato_rate * t);
                // 1200 cents make an octave, so a depth of 100 swings the pitch a semitone each
                // way, a factor of about 1.059.
                f *= std::pow(2.0, cents / 1200.0);
            }
            double index = l.fm_ratio > 0.0 ? l.fm_index.at(t) : 0.0;
            // The modulator is driven by the carrier's own phase, so it follows pitch glides and
            // vibrato.
            double theta = phase + index * std::sin(l.fm_ratio * phase);
            // sin(k*theta) by the Chebyshev recurrence; partials that would
            // reach past 0.4 of the sample rate fade out, so nothing folds back.
            double s_prev = 0.0;
            double s_cur = std::sin(theta);
            double two_cos = 2.0 * std::cos(theta);
            for (int k = 1; k <= last_harmonic; ++k) {
                // Estimates the highest frequency that harmonic k reaches, with room for FM
                // sidebands. For f = 1000, fm_ratio = 2 and index = 1.5, k = 2 gives 2000 + (3 +
                // 2) * 2000 = 12000 Hz.
                double top = k * f + (index > 0.0 ? (k * std::abs(index) + 2.0) * l.fm_ratio * f : 0.0);
                // 2 * nyquist is the sample rate. top grows with k, so all higher harmonics would
                // be over the limit as well.
                if (top >= 0.48 * 2.0 * nyquist)
                    break;
                // The weight falls in a straight line from 1 to 0. At 44100 Hz the fade runs from
                // 17640 to 21168 Hz, so a top of 19404 Hz gets 0.5.
                double w = top < 0.4 * 2.0 * nyquist ? 1.0 : (0.48 * 2.0 * nyquist - top) / (0.08 * 2.0 * nyquist);
                double a = amps[static_cast<std::size_t>(k - 1)];
                if (a != 0.0)
                    x += a * w * s_cur;
                // The recurrence must advance past silent harmonics too, because the next one is
                // built from the last two.
                double s_next = two_cos * s_cur - s_prev;
                s_prev = s_cur;
                s_cur = s_next;
            }
            phase += 2.0 * pi * f / rate;
            // Keeps the phase small so that it stays precise in long sounds. Taking off whole
            // turns leaves the carrier's sine as it was.
            if (phase > 2.0 * pi * 1024.0)
                phase -= 2.0 * pi * 1024.0;
        }
        if (l.filter != FilterKind::none)
            x = filter.step(l.filter, x, l.cutoff.at(t), l.filter_q, rate);
        mix[i] += l.gain * amp * x;
    }
}

}  // namespace

// Works in doubles until the last step, so layers may add up to more than 1 without clipping. The
// peak is measured after echo and offset removal because both change it.
std::vector<std::int16_t> render(const Sound& s)
{
    const std::size_t n = static_cast<std::size_t>(std::lround(s.length * s.rate));
    std::vector<double> mix(n, 0.0);
    for (const Layer& l : s.layers)
        render_layer(l, s.rate, mix);

    if (s.echo_delay > 0.0) {
        std::size_t d = static_cast<std::size_t>(std::lround(s.echo_delay * s.rate));
        // Working forward in place makes the echo feed on itself: with feedback 0.5, a pulse of 1
        // returns as 0.5 and then 0.25, d samples apart. A delay longer than the sound adds
        // nothing.
        for (std::size_t i = d; i < n; ++i)
            mix[i] += s.echo_feedback * mix[i - d];
    }

    // Remove any offset below 20 Hz so that the fades start and end at rest.
    const double r = 1.0 - 2.0 * pi * 20.0 / s.rate;
    // Starting from 0 treats the time before the sound as silence. A constant input dies away by
    // the factor r per sample, about 0.997 at 44100 Hz.
    double x1 = 0.0, y1 = 0.0;
    for (double& v : mix) {
        double y = v - x1 + r * y1;
        x1 = v;
        y1 = y;
        v = y;
    }

    double peak = 0.0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    // Turns decibels into a linear level and divides by the measured peak: -6 dB gives about
    // 0.501. A silent mix gets scale 0, which avoids a division by zero.
    const double scale = peak > 0.0 ? std::pow(10.0, s.peak_db / 20.0) / peak : 0.0;

    // At least one sample each, so that even a tiny fade silences the end sample and the divisions
    // below are not by zero.
    const std::size_t fade_in = std::max<std::size_t>(1, static_cast<std::size_t>(s.fade_in * s.rate));
    const std::size_t fade_out = std::max<std::size_t>(1, static_cast<std::size_t>(s.fade_out * s.rate));
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double g = scale;
        // Half a cosine wave rises smoothly from 0 at the first sample through 0.5 at the middle
        // of the fade. Where the two fades overlap, both factors apply.
        if (i < fade_in)
            g *= 0.5 - 0.5 * std::cos(pi * static_cast<double>(i) / fade_in);
        std::size_t from_end = n - 1 - i;
        if (from_end < fade_out)
            g *= 0.5 - 0.5 * std::cos(pi * static_cast<double>(from_end) / fade_out);
        double v = std::clamp(mix[i] * g * 32767.0, -32767.0, 32767.0);
        out[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return out;
}

}  // namespace audio
