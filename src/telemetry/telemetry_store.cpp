#include "telemetry/telemetry_store.h"

#include <algorithm>

#include "telemetry/telemetry_line.h"

std::size_t TelemetrySeries::first_at(double time) const {
    const auto at =
        std::lower_bound(samples.begin(), samples.end(), time,
                         [](const TelemetrySample& sample, double t) { return sample.time < t; });
    return std::size_t(at - samples.begin());
}

std::optional<TelemetrySample> TelemetrySeries::latest_before(std::uint64_t frame) const {
    const auto after = std::lower_bound(
        samples.begin(), samples.end(), frame,
        [](const TelemetrySample& sample, std::uint64_t f) { return sample.after_frame < f; });
    if (after == samples.begin()) {
        return std::nullopt;
    }
    return *(after - 1);
}

std::size_t TelemetryStore::add_line(double time, QStringView line, std::uint64_t after_frame) {
    const std::vector<TelemetryValue> values = parse_telemetry_line(line);
    for (const TelemetryValue& value : values) {
        add(time, value.name, value.value, after_frame);
    }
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
        series = all.end() - 1;
    }
    std::deque<TelemetrySample>& kept = series->samples;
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
