#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <vector>

#include "search/search.h"

// Where each byte lands in the text the bytes decode to as UTF-8, each maximal subpart of an
// ill-formed sequence one U+FFFD (as the raw view decodes them).
class Utf8Positions {
public:
    explicit Utf8Positions(QByteArrayView bytes);

    // The UTF-16 units of the decoded text.
    qsizetype text_size() const { return static_cast<qsizetype>(source_of.size()); }
    // The text that shows the bytes of `match`: from the character its first byte is part of to
    // the end of the character its last byte is part of.
    SearchMatch text_of(SearchMatch match) const;

private:
    // For each unit of the text, the first byte of the character it is part of.
    std::vector<std::int32_t> source_of;
};
