// Feature extraction, onset picking and beat-grid fitting of the music analysis.
#include "media/MusicAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvane {

namespace {

// Turns stereo samples into onset markers and, when they are regular enough, a beat grid. feed()
// fills a ring per channel, and at each hop computeFrame() compares the window's spectrum with the
// previous one and stores the rise, energy and loudest moment. analyze() is const and reads the
// stored frames, so one fed analyzer can serve many settings: it picks onsets, estimates a tempo,
// fits a line through the onsets and then tests the fit. A snapshot carries frames, envelope and
// frame count, but not the ring or the previous spectra.
constexpr int Bins = MusicWindowFrames / 2;
constexpr int LowBins = 12;
// Frames centred slightly outside the range are kept, because their loudest sample can still lie
// inside it.
constexpr std::int64_t RangeMarginUs = 42'666;
constexpr std::size_t MaxOnsets = 50'000;
constexpr double Pi = std::numbers::pi;

// Tables for a power-of-two transform. With 1024 points there are 10 index bits, so reversed[1] is
// 512 and reversed[3] is 768. The window divides by N - 1, which makes both of its ends zero.
struct FftTables {
    std::array<int, MusicWindowFrames> reversed{};
    std::array<std::complex<double>, MusicWindowFrames / 2> twiddle{};
    std::array<double, MusicWindowFrames> hann{};

    FftTables()
    {
        int bits = 0;
        while ((1 << bits) < MusicWindowFrames)
            ++bits;
        for (int i = 0; i < MusicWindowFrames; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b))
                    r |= 1 << (bits - 1 - b);
            reversed[i] = r;
        }
        for (int k = 0; k < MusicWindowFrames / 2; ++k) {
            const double angle = -2.0 * Pi * k / MusicWindowFrames;
            twiddle[k] = {std::cos(angle), std::sin(angle)};
        }
        for (int j = 0; j < MusicWindowFrames; ++j)
            hann[j] = 0.5 - 0.5 * std::cos(2.0 * Pi * j / (MusicWindowFrames - 1));
    }
};

const FftTables& tables()
{
    // Built on first use; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const FftTables instance;
    return instance;
}

[[noreturn]] void throwCanceled()
{
    throw std::runtime_error("Canceled.");
}

double nearest(double x)
{
    return std::round(x); // halves away from zero
}

// The element at position floor(n/2) of the values in ascending order.
double middleValue(std::vector<double>& values)
{
    // Reorders the caller's vector and needs at least one value. An even count gives the upper
    // middle: 1, 2, 3, 4 gives 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Guards the restoring constructor against values feed() could not have produced. The envelope
// needs one entry per started block of 24 frames, so 25 frames need 2, and frame centres must
// strictly increase.
void checkSnapshot(const MusicAnalyzerSnapshot& snapshot)
{
    const auto invalid = [] { throw std::invalid_argument("Invalid music analysis cache."); };
    if (snapshot.frameCount < 0 || snapshot.frameCount > MusicMaxFrames ||
        snapshot.frames.size() > MusicMaxFeatureFrames ||
        static_cast<std::int64_t>(snapshot.envelope.size()) != (snapshot.frameCount + 23) / 24)
        invalid();
    const std::int64_t duration = snapshot.frameCount * 1'000'000 / MusicSampleRate;
    std::int64_t previous = -1;
    for (const MusicFeatureFrame& frame : snapshot.frames) {
        if (frame.centerUs < 0 || frame.centerUs <= previous || frame.centerUs > duration || frame.peakUs < 0 ||
            frame.peakUs > duration)
            invalid();
        // The low-band rise is part of the total rise, so it can never be the larger one.
        if (!std::isfinite(frame.flux) || !std::isfinite(frame.lowFlux) || frame.lowFlux < 0 ||
            frame.flux < frame.lowFlux || frame.flux > 4000)
            invalid();
        // Energy is a mean square of samples clamped to ±1, so it cannot pass 1 beyond rounding.
        if (!std::isfinite(frame.energy) || frame.energy < 0 || frame.energy > 1.000001)
            invalid();
        previous = frame.centerUs;
    }
    for (const float value : snapshot.envelope)
        if (!std::isfinite(value) || value < 0 || value > 1)
            invalid();
}

} // namespace

void checkMusicAnalysisOptions(const MusicAnalysisOptions& options)
{
    // The finite test comes first because NaN would slip through the comparisons. The range must
    // be non-empty and end within one hour, 3,600,000,000 µs.
    if (!std::isfinite(options.sensitivity) || options.sensitivity < 0 || options.sensitivity > 1 ||
        options.minimumIntervalUs < 20'000 || options.minimumIntervalUs > 2'000'000 || options.rangeStartUs < 0 ||
        options.rangeStartUs >= options.rangeEndUs || options.rangeEndUs > 3'600'000'000)
        throw std::invalid_argument("Invalid music analysis settings.");
}

// Transforms in place; data must hold MusicWindowFrames values. They are first put in bit-reversed
// order, then merged in blocks of doubling length.
void musicFft1024(std::complex<double>* data)
{
    const FftTables& t = tables();
    // Swapping only when i is the smaller index handles each pair once; otherwise the second visit
    // would undo the first.
    for (int i = 0; i < MusicWindowFrames; ++i)
        if (i < t.reversed[i])
            std::swap(data[i], data[t.reversed[i]]);
    for (int len = 2; len <= MusicWindowFrames; len <<= 1) {
        const int half = len / 2;
        // One twiddle table serves all block lengths. For 1024 points and len 4 the stride is 256,
        // so k = 1 uses entry 256, a quarter turn.
        const int stride = MusicWindowFrames / len;
        for (int start = 0; start < MusicWindowFrames; start += len) {
            for (int k = 0; k < half; ++k) {
                const std::complex<double> w = t.twiddle[k * stride];
                const std::complex<double> a = data[start + k];
                const std::complex<double> b = data[start + k + half];
                // Written out, so no library complex multiplication with its NaN handling slows the loop.
                const std::complex<double> wb(w.real() * b.real() - w.imag() * b.imag(),
                                              w.real() * b.imag() + w.imag() * b.real());
                data[start + k] = a + wb;
                data[start + k + half] = a - wb;
            }
        }
    }
}

const std::array<double, MusicWindowFrames>& musicHannWindow()
{
    return tables().hann;
}

MusicAnalyzer::MusicAnalyzer(MusicAnalysisOptions options)
    : m_options(options)
{
    checkMusicAnalysisOptions(options);
    for (int c = 0; c < 2; ++c) {
        m_ring[c].assign(MusicWindowFrames, 0.0);
        m_previous[c].assign(Bins, 0.0);
    }
    m_buffer.resize(MusicWindowFrames);
}

// Validates before taking anything over and throws std::invalid_argument on bad data, which the
// caller can treat as a missing cache.
MusicAnalyzer::MusicAnalyzer(MusicAnalyzerSnapshot&& snapshot)
    : MusicAnalyzer(MusicAnalysisOptions{})
{
    checkSnapshot(snapshot);
    m_frames = std::move(snapshot.frames);
    m_envelope = std::move(snapshot.envelope);
    m_frameCount = snapshot.frameCount;
}

// Takes interleaved stereo; count covers both channels. Audio may be split between calls at any
// frame boundary, since the ring, the pending peak and the frame count persist. Frames before a
// rejected sample stay consumed.
void MusicAnalyzer::feed(const float* samples, std::size_t count)
{
    if (count % 2 != 0)
        throw std::invalid_argument("Incomplete stereo audio frame.");
    const std::int64_t lowCenter = m_options.rangeStartUs - RangeMarginUs;
    const std::int64_t highCenter = m_options.rangeEndUs + RangeMarginUs;
    for (std::size_t i = 0; i < count; i += 2) {
        if (m_frameCount >= MusicMaxFrames)
            throw std::invalid_argument("Music exceeds the one-hour limit.");
        const std::size_t slot = static_cast<std::size_t>(m_frameCount % MusicWindowFrames);
        for (int c = 0; c < 2; ++c) {
            const double value = samples[i + c];
            if (!std::isfinite(value))
                throw std::invalid_argument("Audio contains non-finite samples.");
            m_ring[c][slot] = std::clamp(value, -1.0, 1.0);
            m_pendingPeak = std::max(m_pendingPeak, std::abs(value));
        }
        ++m_frameCount;
        if (m_frameCount % MusicEnvelopeFrames == 0) {
            m_envelope.push_back(static_cast<float>(std::min(m_pendingPeak, 1.0)));
            m_pendingPeak = 0;
        }
        // The first window is complete after MusicWindowFrames samples. Its centre lies half a
        // window behind the newest sample.
        if (m_frameCount >= MusicWindowFrames && m_frameCount % MusicHopFrames == 0) {
            const std::int64_t center = (m_frameCount - MusicWindowFrames / 2) * 1'000'000 / MusicSampleRate;
            if (center >= lowCenter && center <= highCenter)
                computeFrame();
        }
    }
}

void MusicAnalyzer::computeFrame()
{
    const FftTables& t = tables();
    const std::int64_t n = m_frameCount;
    // The slot to be overwritten next holds the oldest sample, so reading from there restores time
    // order. The mask wraps the index and needs a power-of-two window.
    const std::size_t oldest = static_cast<std::size_t>(n % MusicWindowFrames);
    MusicFeatureFrame frame;
    frame.centerUs = (n - MusicWindowFrames / 2) * 1'000'000 / MusicSampleRate;
    double loudest = 0;
    for (int c = 0; c < 2; ++c) {
        const std::vector<double>& ring = m_ring[c];
        for (int j = 0; j < MusicWindowFrames; ++j) {
            const double sample = ring[(oldest + static_cast<std::size_t>(j)) & (MusicWindowFrames - 1)];
            // 2048 is two channels of 1024 samples, which makes the sum a mean square.
            frame.energy += sample * sample / 2048.0;
            // The strict comparison keeps the earliest of equally loud samples, and loudest runs
            // on across both channels.
            if (std::abs(sample) > loudest) {
                loudest = std::abs(sample);
                frame.peakUs = (n - MusicWindowFrames + j) * 1'000'000 / MusicSampleRate;
            }
            m_buffer[static_cast<std::size_t>(j)] = {sample * t.hann[static_cast<std::size_t>(j)], 0.0};
        }
        musicFft1024(m_buffer.data());
        std::vector<double>& previous = m_previous[c];
        for (int k = 0; k < Bins; ++k) {
            const std::complex<double> x = m_buffer[static_cast<std::size_t>(k)];
            // The logarithm compresses loudness: a magnitude of 51.2 scales to 1 and gives ln 2,
            // about 0.69.
            const double level =
                std::log(1.0 + std::sqrt(x.real() * x.real() + x.imag() * x.imag()) * 20.0 / MusicWindowFrames);
            // Falling levels count as zero, so decaying notes do not cancel new ones. The previous
            // spectrum starts at zero, so the first frame counts its full level as rise.
            const double rise = std::max(level - previous[static_cast<std::size_t>(k)], 0.0);
            frame.flux += rise;
            if (k < LowBins)
                frame.lowFlux += rise;
            previous[static_cast<std::size_t>(k)] = level;
        }
    }
    m_frames.push_back(frame);
}

std::vector<float> MusicAnalyzer::completedEnvelope() const
{
    // Adds the unfinished last block. After 50 frames, two blocks of 24 are stored and (50 + 23) /
    // 24 = 3 are due, so the pending peak becomes the third. A restored envelope is already
    // complete and gains nothing.
    std::vector<float> envelope = m_envelope;
    if (static_cast<std::int64_t>(envelope.size()) < (m_frameCount + 23) / 24)
        envelope.push_back(static_cast<float>(std::min(m_pendingPeak, 1.0)));
    return envelope;
}

MusicAnalyzerSnapshot MusicAnalyzer::snapshot() const
{
    return MusicAnalyzerSnapshot{m_frames, completedEnvelope(), m_frameCount};
}

// An early return keeps what was found so far, such as onsets without a beat grid. Cancelling
// throws instead, and isCanceled may be empty.
MusicAnalysisResult MusicAnalyzer::analyze(const MusicAnalysisOptions& options,
                                           const std::function<bool()>& isCanceled) const
{
    checkMusicAnalysisOptions(options);
    const auto canceled = [&isCanceled] { return isCanceled && isCanceled(); };
    MusicAnalysisResult result;
    result.waveform = completedEnvelope();
    result.durationUs = m_frameCount * 1'000'000 / MusicSampleRate;
    result.gridFit = 0;
    const std::size_t n = m_frames.size();
    // An onset needs a neighbour on both sides.
    if (n < 3)
        return result;
    const std::int64_t end = std::min(result.durationUs, options.rangeEndUs);
    const auto inRange = [&](std::int64_t t) { return t >= options.rangeStartUs && t < end; };

    // For low-frequency preference, a flux of 2 with a low part of 0.5 gives 0.7 + 2 = 2.7.
    std::vector<double> novelty(n);
    for (std::size_t i = 0; i < n; ++i)
        novelty[i] =
            options.preferLowFrequencies ? 0.35 * m_frames[i].flux + 4.0 * m_frames[i].lowFlux : m_frames[i].flux;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (inRange(m_frames[i].peakUs))
            largest = std::max(largest, novelty[i]);
    // Near silence there is nothing to mark, and the strengths below divide by this value.
    if (largest < 1e-9)
        return result;

    std::vector<MusicOnset>& onsets = result.onsets;
    std::vector<double> window;
    window.reserve(31);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (i % 1024 == 0 && canceled())
            throwCanceled();
        const double h = novelty[i];
        // Strict on the left and not on the right, so a plateau such as 1, 3, 3, 1 yields one
        // onset, at its first frame.
        if (!(novelty[i - 1] < h && h >= novelty[i + 1] && m_frames[i].energy >= 1e-7))
            continue;
        // Up to 15 frames on either side, cut off at the ends, set the local level.
        const std::size_t from = i >= 15 ? i - 15 : 0;
        const std::size_t to = std::min(i + 16, n);
        window.assign(novelty.begin() + static_cast<std::ptrdiff_t>(from),
                      novelty.begin() + static_cast<std::ptrdiff_t>(to));
        // The window is overwritten with distances from its median, whose own median gives the
        // spread. A few strong peaks hardly move either value, so they do not raise their own
        // threshold much.
        const double median = middleValue(window);
        for (double& value : window)
            value = std::abs(value - median);
        const double spread = middleValue(window);
        const double threshold = musicOnsetThreshold(median, spread, largest, options.sensitivity);
        const std::int64_t time = m_frames[i].peakUs;
        if (!(h > threshold && inRange(time)))
            continue;
        const double strength = std::clamp(h / largest, 0.0, 1.0);
        // Within the minimum interval the stronger onset wins. At 100,000 µs, onsets at 500,000
        // (0.4) and 560,000 (0.9) leave just the second.
        if (onsets.empty() || time - onsets.back().timeUs >= options.minimumIntervalUs) {
            onsets.push_back({time, strength});
            if (onsets.size() > MaxOnsets)
                throw std::invalid_argument("Too many music markers. Increase the minimum interval.");
        } else if (strength > onsets.back().strength) {
            onsets.back() = {time, strength};
        }
    }
    // The interval search below subtracts earlier entries from later ones and needs ascending
    // times.
    std::stable_sort(onsets.begin(), onsets.end(),
                     [](const MusicOnset& a, const MusicOnset& b) { return a.timeUs < b.timeUs; });

    const std::size_t count = onsets.size();
    if (count < 8 || options.rangeEndUs - options.rangeStartUs < 4'000'000)
        return result;

    // Tempo: autocorrelation of the novelty inside the range.
    std::size_t first = 0;
    while (first < n && m_frames[first].centerUs < options.rangeStartUs)
        ++first;
    std::size_t last = first;
    while (last < n && m_frames[last].centerUs < end)
        ++last;
    const double* x = novelty.data() + first;
    const std::size_t length = last - first;
    int bestLag = 0;
    double bestR = 0;
    // At 93.75 frames a second these lags span about 234 down to 50 beats per minute.
    for (int lag = 24; lag <= 112; ++lag) {
        if (canceled())
            throwCanceled();
        const std::size_t l = static_cast<std::size_t>(lag);
        if (l >= length)
            continue;
        double q = 0, a = 0, b = 0;
        for (std::size_t j = 0; j + l < length; ++j) {
            q += x[j + l] * x[j];
            a += x[j + l] * x[j + l];
            b += x[j] * x[j];
        }
        if (a < 1e-12 || b < 1e-12)
            continue;
        // Normalised, so 1 means a perfect repeat whatever the loudness. The 3% bonus covers lags
        // 34 to 70 and helps choose between a tempo and its half or double.
        double r = q / std::sqrt(a * b);
        const double bpm = 5625.0 / lag;
        if (bpm >= 80 && bpm <= 170)
            r *= 1.03;
        if (bestLag == 0 || r > bestR) {
            bestLag = lag;
            bestR = r;
        }
    }
    if (bestLag == 0 || bestR < 0.15)
        return result;
    // Converts frames to microseconds: lag 45 gives 480,000.
    double period = bestLag * 1'000'000.0 / 93.75;

    // Refines the period beyond whole frames. With 480,000, onsets 970,000 apart count as 2 beats
    // of 485,000, which is within 5% and kept. The median replaces the estimate once at least six
    // such values exist.
    std::vector<double> intervals;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j <= i + 8 && j < count; ++j) {
            const double d = static_cast<double>(onsets[j].timeUs - onsets[i].timeUs);
            const double k = nearest(d / period);
            if (k >= 1 && d <= 8'000'000) {
                const double q = d / k;
                if (std::abs(q - period) < 0.05 * period)
                    intervals.push_back(q);
            }
        }
    }
    if (intervals.size() > 5)
        period = middleValue(intervals);

    // Phase anchor: the onset that most other onsets fall in step with.
    std::size_t anchor = 0;
    double bestScore = -1;
    // Each candidate is scored by the summed strength of onsets within 45 ms of its beats; ties
    // keep the earlier one. The cap bounds the work on long music.
    for (std::size_t a = 0; a < std::min<std::size_t>(count, 1026); ++a) {
        if (canceled())
            throwCanceled();
        double score = 0;
        for (const MusicOnset& onset : onsets) {
            const double u = static_cast<double>(onset.timeUs - onsets[a].timeUs) / period;
            if (period * std::abs(u - nearest(u)) < 45'000)
                score += onset.strength;
        }
        if (score > bestScore) {
            bestScore = score;
            anchor = a;
        }
    }
    const double z = static_cast<double>(onsets[anchor].timeUs);

    // Sums for a least-squares line, time = origin + slope * beat number, over onsets within 65 ms
    // of the rough grid.
    double fitCount = 0, sumT = 0, sumK = 0, sumKT = 0, sumKK = 0;
    for (const MusicOnset& onset : onsets) {
        const double t = static_cast<double>(onset.timeUs);
        const double k = nearest((t - z) / period);
        if (std::abs(k * period + z - t) <= 65'000) {
            fitCount += 1;
            sumT += t;
            sumK += k;
            sumKT += k * t;
            sumKK += k * k;
        }
    }
    // The denominator is zero when all fitted onsets share one beat number, which would leave the
    // slope undefined.
    const double denominator = fitCount * sumKK - sumK * sumK;
    if (fitCount < 6 || denominator < 1)
        return result;
    const double slope = (fitCount * sumKT - sumT * sumK) / denominator;
    // Accepts 240 down to 50 beats per minute and no drift over 5% from the estimate.
    if (slope < 250'000 || slope > 1'200'000 || std::abs(slope - period) > 0.05 * period)
        return result;

    double origin = nearest((sumT - slope * sumK) / fitCount);
    // Shifts by whole beats keep the phase. With a slope of 500,000, an origin of -300,000 moves
    // up one beat to 200,000.
    if (origin < 0)
        origin += nearest(slope * std::ceil(-origin / slope));
    const double rangeStart = static_cast<double>(options.rangeStartUs);
    // Pulls a late origin back to the first beat in the range: 2,300,000 with a start of 1,000,000
    // and a slope of 500,000 goes back two beats to 1,300,000.
    if (origin - slope >= rangeStart)
        origin -= nearest(slope * std::floor((origin - rangeStart) / slope));

    std::vector<double> deviations(count);
    std::size_t close = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(onsets[i].timeUs);
        deviations[i] = std::abs(nearest((t - origin) / slope) * slope + origin - t);
        if (deviations[i] <= 35'000)
            ++close;
    }
    // Stays in the result even when the grid is refused below.
    result.gridFit = static_cast<double>(close) / static_cast<double>(count);
    // middleValue() reorders its input, and deviations must keep matching onsets by index for the
    // window test.
    std::vector<double> sorted = deviations;
    if (result.gridFit < 0.5 || middleValue(sorted) > 35'000)
        return result;

    // A good overall fit can hide a stretch at another tempo, so each 8-second window with more
    // than five onsets needs 60% on the grid; of 10, at least 6.
    for (std::int64_t start = options.rangeStartUs; start < end; start += 8'000'000) {
        std::size_t inWindow = 0, good = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (onsets[i].timeUs >= start && onsets[i].timeUs < start + 8'000'000) {
                ++inWindow;
                if (deviations[i] <= 35'000)
                    ++good;
            }
        }
        if (inWindow > 5 && static_cast<double>(good) < 0.6 * static_cast<double>(inWindow))
            return result;
    }

    BeatGrid grid;
    // A beat of 500,000 µs gives 120.
    grid.bpm = 60'000'000.0 / slope;
    grid.originUs = static_cast<std::int64_t>(origin);
    grid.firstUs = options.rangeStartUs;
    grid.endUs = end;
    // The four-four bar is a fixed choice; nothing above measures the metre.
    grid.beatsPerBar = 4;
    grid.beatUnit = 4;
    grid.enabled = true;
    grid.edited = false;
    grid.analysisId.clear();
    result.beatGrid = grid;
    return result;
}

} // namespace orvane
