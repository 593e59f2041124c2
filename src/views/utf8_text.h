#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The bytes as UTF-8, each maximal subpart of an ill-formed sequence replaced by one U+FFFD
// as the Unicode Standard recommends. Nothing when the decoder reports an error.
std::optional<QString> decode_utf8_with_replacement(QByteArrayView bytes);

// Printable-ASCII rendering for when decoding fails: 32..126 as themselves with "\" doubled,
// tab, line feed and carriage return as \t \n \r, any other byte as \xhh; cut to `max_chars`.
QString escape_bytes(QByteArrayView bytes, qsizetype max_chars = 10000);

// What the raw view shows for `bytes`: their decoding, or their escaped rendering when that fails.
QString raw_view_text(QByteArrayView bytes);
