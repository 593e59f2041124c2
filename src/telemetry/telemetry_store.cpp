/*
 * Keeps the values parsed from device lines in bounded, time-ordered series. add() does not let a
 * series' time or frame go back, and the binary searches of first_at and latest_before rest on
 * that order. Each stored value is appended first and the limits applied after, with `samples`
 * kept equal to the sum of the series' sizes.
 */
#include "telemetry/telemetry_store.h"

#include <algorithm>
#include <utility>

#include "telemetry/telemetry_line.h"

namespace {

// The index of the first sample of `samples` for which `before` is false, as lower_bound finds
// it: `before` holds for a start of them and no sample after.
template <typename Before>
std::size_t first_not(const TelemetrySamples& samples, Before before) {
    // Samples below `low` satisfy `before` and those from `high` on do not. With times 1, 2, 2, 5
    // and a search for 2, `high` falls to 2 and then 1, `low` rises to 1, and 1 is the answer.
    std::size_t low = 0;
    std::size_t high = samples.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (before(samples[middle])) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

TelemetrySamples::TelemetrySamples(const TelemetrySamples& other)
    : blocks(other.blocks), first(other.first), count(other.count) {
    // The last block, which the other may go on writing, is this one's own copy.
    if (other.last != nullptr) {
        auto own = std::make_shared<Block>(*other.last);
        own->reserve(block_size);
        last = own.get();
        blocks.back() = std::move(own);
    }
}

// `last` must leave with the blocks, or the emptied source would go on writing into a block it no
// longer owns.
TelemetrySamples::TelemetrySamples(TelemetrySamples&& other) noexcept
    : blocks(std::move(other.blocks)),
      last(std::exchange(other.last, nullptr)),
      first(std::exchange(other.first, 0)),
      count(std::exchange(other.count, 0)) {}

TelemetrySamples& TelemetrySamples::operator=(TelemetrySamples&& other) noexcept {
    blocks = std::move(other.blocks);
    last = std::exchange(other.last, nullptr);
    first = std::exchange(other.first, 0);
    count = std::exchange(other.count, 0);
    return *this;
}

TelemetrySamples& TelemetrySamples::operator=(const TelemetrySamples& other) {
    if (this != &other) {
        *this = TelemetrySamples(other);
    }
    return *this;
}

void TelemetrySamples::push_back(const TelemetrySample& sample) {
    if (last == nullptr) {
        auto block = std::make_shared<Block>();
        block->reserve(block_size);
        last = block.get();
        blocks.push_back(std::move(block));
    }
    last->push_back(sample);
    ++count;
    if (last->size() == block_size) {
        last = nullptr;  // full: shared from now on, never written again
    }
}

// Must not be called when empty, as `count` would wrap. The sample stays in its block, which
// copies may share; `first` moves past it, and the block is let go once all 4096 are passed or no
// samples are left.
void TelemetrySamples::pop_front() {
    ++first;
    --count;
    if (first == block_size || count == 0) {
        if (blocks.size() == 1) {
            // The one remaining block is going, so a `last` pointing into it would dangle.
            last = nullptr;
        }
        blocks.erase(blocks.begin());
        first = 0;
    }
}

std::size_t TelemetrySeries::first_at(double time) const {
    return first_not(samples, [time](const TelemetrySample& sample) { return sample.time < time; });
}

std::optional<TelemetrySample> TelemetrySeries::latest_before(std::uint64_t frame) const {
    const std::size_t after = first_not(
        samples, [frame](const TelemetrySample& sample) { return sample.after_frame < frame; });
    // With after_frame values 0, 3, 3, 7 and frame 5, `after` is 3 and the sample at index 2 is
    // given.
    if (after == 0) {
        return std::nullopt;
    }
    return samples[after - 1];
}

std::size_t TelemetryStore::add_line(double time, QStringView line, std::uint64_t after_frame) {
    const std::vector<TelemetryValue> values = parse_telemetry_line(line);
    for (const TelemetryValue& value : values) {
        add(time, value.name, value.value, after_frame);
    }
    // Counts the values parsed, including those add() leaves out.
    return values.size();
}

void TelemetryStore::add(double time, const QString& name, double value,
                         std::uint64_t after_frame) {
    auto series = std::find_if(all.begin(), all.end(),
                               [&](const TelemetrySeries& s) { return s.name == name; });
    if (series == all.end()) {
        if (all.size() >= max_series) {
            ++names_left_out;
            return;
        }
        all.push_back({name, {}});
        // push_back may have moved the series, so the iterator is taken anew.
        series = all.end() - 1;
    }
    TelemetrySamples& kept = series->samples;
    if (kept.empty()) {
        kept.push_back({time, value, after_frame});
    } else {
        kept.push_back({std::max(time, kept.back().time), value,
                        std::max(after_frame, kept.back().after_frame)});
    }
    ++samples;
    if (kept.size() > max_per_series) {
        kept.pop_front();
        --samples;
    }
    // One add goes over the limit by one sample at most, so dropping one is enough.
    if (samples > max_samples) {
        drop_oldest();
    }
    ++changes;
}

void TelemetryStore::drop_oldest() {
    TelemetrySeries* oldest = nullptr;
    for (TelemetrySeries& series : all) {
        if (!series.samples.empty() &&
            (oldest == nullptr || series.samples.front().time < oldest->samples.front().time)) {
            oldest = &series;
        }
    }
    // Called with more than max_samples held, so `oldest` has been set. A series emptied here
    // keeps its name and place.
    oldest->samples.pop_front();
    --samples;
}

void TelemetryStore::clear() {
    all.clear();
    samples = 0;
    names_left_out = 0;
    ++changes;
}

const TelemetrySeries* TelemetryStore::find(QStringView name) const {
    const auto series = std::find_if(all.begin(), all.end(),
                                     [&](const TelemetrySeries& s) { return s.name == name; });
    return series == all.end() ? nullptr : &*series;
}
