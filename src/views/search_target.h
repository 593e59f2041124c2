#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "search/search.h"

class TextView;

// A tab the search bar looks through: the view its matches are marked in (which tells when its
// text is replaced), what it shows as a search looks through it, and where the view shows a
// match. A tab shown as text is a TextSearchTarget; one that shows bytes otherwise says where.
class SearchTarget {
public:
    virtual ~SearchTarget() = default;
    virtual TextView* search_view() const = 0;
    // What the view shows now, copied for a search on another thread.
    virtual SearchSubject search_subject() const = 0;
    // The runs of the view's text that show `match` (in the subject's units), in order.
    virtual std::vector<SearchMatch> shown_runs(SearchMatch match) const = 0;
    // The subject's units that the view's text from `from` to `to` shows, or more.
    virtual SearchMatch units_shown(qsizetype from, qsizetype to) const = 0;
};

// A view searched in the text it shows; hex bytes are looked for in `decoded_from`, the bytes the
// text was decoded from, or in the text's UTF-8 while there are none.
class TextSearchTarget final : public SearchTarget {
public:
    explicit TextSearchTarget(TextView* view) : view(view) {}

    TextView* search_view() const override { return view; }
    SearchSubject search_subject() const override;
    // What a view showing `text` decoded from `decoded_from` is searched in.
    static SearchSubject subject_of(const QString& text, const QByteArray& decoded_from) {
        return {SearchSubject::Kind::text, text, decoded_from};
    }
    std::vector<SearchMatch> shown_runs(SearchMatch match) const override { return {match}; }
    SearchMatch units_shown(qsizetype from, qsizetype to) const override {
        return {from, to - from};
    }

    QByteArray decoded_from;

private:
    TextView* view;
};

// A hex dump searched in the bytes it shows: a match is marked in both columns, on each line it
// reaches.
class HexSearchTarget final : public SearchTarget {
public:
    explicit HexSearchTarget(TextView* view) : view(view) {}

    TextView* search_view() const override { return view; }
    SearchSubject search_subject() const override { return subject_of(bytes); }
    // What a dump of `dumped` is searched in.
    static SearchSubject subject_of(const QByteArray& dumped) {
        return {SearchSubject::Kind::bytes, {}, dumped};
    }
    std::vector<SearchMatch> shown_runs(SearchMatch match) const override;
    SearchMatch units_shown(qsizetype from, qsizetype to) const override;

    // What the view dumps: the bytes and the offset the first is shown at.
    void set_dumped(QByteArray dumped, std::uint64_t first_offset);

private:
    TextView* view;
    QByteArray bytes;
    int offset_digits = 8;
};
