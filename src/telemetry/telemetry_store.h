#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One value of a series, at the arrival of the line that gave it.
struct TelemetrySample {
    double time = 0;  // monotonic seconds, as the frames' times
    double value = 0;
    // The number of the newest frame the stream brought before the line (0 for none): where the
    // value stands among the frames, exactly, however many come in one read.
    std::uint64_t after_frame = 0;
};

// A series' samples, oldest first, in blocks of a fixed size. A copy shares the full blocks,
// which are never written again, and copies only the last one: an export's copy of a million
// samples costs the GUI thread next to nothing, and the blocks it reads on its own thread are not
// the ones the GUI thread goes on adding to.
class TelemetrySamples {
public:
    TelemetrySamples() = default;
    TelemetrySamples(const TelemetrySamples& other);
    TelemetrySamples& operator=(const TelemetrySamples& other);
    TelemetrySamples(TelemetrySamples&& other) noexcept;
    TelemetrySamples& operator=(TelemetrySamples&& other) noexcept;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const TelemetrySample& operator[](std::size_t i) const {
        const std::size_t at = first + i;
        return (*blocks[at / block_size])[at % block_size];
    }
    const TelemetrySample& front() const { return (*this)[0]; }
    const TelemetrySample& back() const { return (*this)[count - 1]; }
    void push_back(const TelemetrySample& sample);
    void pop_front();

private:
    using Block = std::vector<TelemetrySample>;
    static constexpr std::size_t block_size = 4096;

    std::vector<std::shared_ptr<const Block>> blocks;
    Block* last = nullptr;  // the last block, while it is this object's own and not full
    std::size_t first = 0;  // of the oldest sample in the first block
    std::size_t count = 0;
};

// The values of one name, oldest first, their times never going back.
struct TelemetrySeries {
    QString name;
    TelemetrySamples samples;

    // The index of the first sample at `time` or later.
    std::size_t first_at(double time) const;
    // The newest sample from before frame number `frame`, if any.
    std::optional<TelemetrySample> latest_before(std::uint64_t frame) const;
};

// The series the device's lines give, one per name in the order the names first came. Bounded:
// each series keeps its newest max_per_series values, all of them together the newest
// max_samples (the oldest of all dropped first), and names past the first max_series are left
// out and counted. Emptied by clear().
class TelemetryStore {
public:
    static constexpr std::size_t max_series = 256;
    static constexpr std::size_t max_per_series = 100'000;
    static constexpr std::size_t max_samples = 1'000'000;

    // The values of `line` (telemetry_line.h), arrived at `time` after frame `after_frame`; how
    // many it gave.
    std::size_t add_line(double time, QStringView line, std::uint64_t after_frame = 0);
    // One value of `name`; a time or frame before the series' newest counts as that one.
    void add(double time, const QString& name, double value, std::uint64_t after_frame = 0);
    void clear();

    const std::vector<TelemetrySeries>& series() const { return all; }
    const TelemetrySeries* find(QStringView name) const;
    std::size_t sample_count() const { return samples; }
    // Values not kept because their name came after max_series others, since the last clear().
    std::uint64_t left_out() const { return names_left_out; }
    // Changes with every change of the series.
    std::uint64_t generation() const { return changes; }

private:
    // Drops the oldest sample of all series.
    void drop_oldest();

    std::vector<TelemetrySeries> all;
    std::size_t samples = 0;
    std::uint64_t names_left_out = 0;
    std::uint64_t changes = 0;
};
