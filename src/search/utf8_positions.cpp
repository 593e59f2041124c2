#include "search/utf8_positions.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <limits>
#include <memory>

Utf8Positions::Utf8Positions(QByteArrayView bytes) {
    // ICU counts in int32_t; the buffers searched are far smaller.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<std::int32_t>::max()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("UTF-8", &status),
                                                                       &ucnv_close);
    if (U_FAILURE(status)) {
        return;
    }
    // A byte gives at most one unit: a four-byte sequence gives two, a replaced subpart one.
    std::vector<UChar> units(static_cast<std::size_t>(bytes.size()));
    source_of.resize(units.size());
    UChar* target = units.data();
    const char* source = bytes.data();
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source,
                   bytes.data() + bytes.size(), source_of.data(), true, &status);
    source_of.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(target - units.data()));
}

SearchMatch Utf8Positions::text_of(SearchMatch match) const {
    if (source_of.empty()) {
        return {};
    }
    const auto after_start = std::upper_bound(source_of.begin(), source_of.end(), match.start);
    // The first unit of the character the match starts in (a surrogate pair is two units).
    const auto first = std::lower_bound(source_of.begin(), source_of.end(),
                                        after_start == source_of.begin() ? 0 : *(after_start - 1));
    const auto last = std::lower_bound(first, source_of.end(), match.end());
    return {first - source_of.begin(), last - first};
}
