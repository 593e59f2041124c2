#include "picture/image_texts.h"

#include "common/number_format.h"

QString frame_file_stem(std::uint64_t number, const QString& time) {
    QString time_part = time;
    time_part.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("jpeg_%1_%2").arg(number).arg(time_part);
}

QString export_file_name(std::size_t position, const QString& timestamp) {
    return frame_file_stem(position, timestamp) + QStringLiteral(".jpg");
}

QString image_info_text(std::size_t position, std::size_t size, const QString& timestamp,
                        const QString& broken) {
    QString text = QStringLiteral("Image #%1  |  Size: %2 bytes  |  Time: %3")
                       .arg(position)
                       .arg(group_thousands(size), timestamp);
    if (!broken.isEmpty()) {
        text += QStringLiteral("  |  Broken: ") + broken;
    }
    return text;
}

QString save_failure_text(const char* reason) {
    return QStringLiteral("The image was not saved:\n%1").arg(QString::fromUtf8(reason));
}

QString export_failure_text(const char* reason, std::size_t written, const QString& folder) {
    return QStringLiteral("Export stopped:\n%1\n\n%2 image(s) were written before it, in:\n%3")
        .arg(QString::fromUtf8(reason))
        .arg(written)
        .arg(folder);
}
