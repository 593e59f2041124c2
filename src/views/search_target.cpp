/*
 * Ties what a search looks through to what a view shows. The text target hands over its view's
 * text, while the hex one keeps the dumped bytes and the width of the offset column, from which a
 * HexDumpLayout turns byte positions into places in the text and back.
 */
#include "views/search_target.h"

#include <algorithm>

#include "views/hex_dump.h"
#include "views/text_view.h"

SearchSubject TextSearchTarget::search_subject() const {
    return subject_of(view->text(), decoded_from);
}

void HexSearchTarget::set_dumped(QByteArray dumped, std::uint64_t first_offset) {
    offset_digits =
        HexDumpLayout::of(static_cast<std::size_t>(dumped.size()), first_offset).offset_digits;
    bytes = std::move(dumped);
}

std::vector<SearchMatch> HexSearchTarget::shown_runs(SearchMatch match) const {
    const HexDumpLayout layout{offset_digits};
    constexpr qsizetype per_line = HexDumpLayout::bytes_per_line;
    std::vector<SearchMatch> runs;
    for (qsizetype line = match.start / per_line; line * per_line < match.end(); ++line) {
        const qsizetype first = std::max(match.start, line * per_line);
        const qsizetype last = std::min(match.end(), (line + 1) * per_line) - 1;
        const qsizetype hex = layout.hex_position(first);
        const qsizetype character = layout.character_position(first);
        runs.push_back({hex, layout.hex_position(last) + 2 - hex});
        runs.push_back({character, layout.character_position(last) + 1 - character});
    }
    return runs;
}

SearchMatch HexSearchTarget::units_shown(qsizetype from, qsizetype to) const {
    const HexDumpLayout layout{offset_digits};
    const qsizetype first = layout.first_byte_of_line(from);
    const qsizetype end = std::min<qsizetype>(
        bytes.size(), layout.first_byte_of_line(to) + HexDumpLayout::bytes_per_line);
    return {first, std::max<qsizetype>(0, end - first)};
}
