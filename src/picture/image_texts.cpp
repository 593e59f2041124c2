/*
 * Builds the texts that name a frame to the user and its file on disk, from the arguments alone,
 * with no state kept between calls. A pixel format has two spellings here: frame_format_label()
 * supplies the one shown on screen, frame_format_name() the one in a raw frame's file stem.
 * raw_picture_text() returns an empty string for a JPEG, which image_info_text() takes as a part
 * to leave out.
 */
#include "picture/image_texts.h"

#include "common/number_format.h"

QString frame_format_label(FrameFormat format) {
    switch (format) {
        case FrameFormat::jpeg:
            return QStringLiteral("JPEG");
        case FrameFormat::rgb565le:
            return QStringLiteral("RGB565");
        case FrameFormat::rgb565be:
            return QStringLiteral("RGB565 BE");
        case FrameFormat::rgb888:
            return QStringLiteral("RGB888");
        case FrameFormat::bgr888:
            return QStringLiteral("BGR888");
        case FrameFormat::gray8:
            return QStringLiteral("Gray8");
        case FrameFormat::gray16le:
            return QStringLiteral("Gray16");
        case FrameFormat::yuyv:
            return QStringLiteral("YUYV");
        case FrameFormat::uyvy:
            return QStringLiteral("UYVY");
        case FrameFormat::nv12:
            return QStringLiteral("NV12");
        case FrameFormat::bayer_rggb8:
            return QStringLiteral("Bayer RGGB");
        case FrameFormat::bayer_bggr8:
            return QStringLiteral("Bayer BGGR");
        case FrameFormat::bayer_grbg8:
            return QStringLiteral("Bayer GRBG");
        case FrameFormat::bayer_gbrg8:
            return QStringLiteral("Bayer GBRG");
    }
    // Reached only by a value outside the cases above. With no default label, a compiler that
    // checks enum switches can warn when a new format has no case.
    return {};
}

QString raw_picture_text(FrameFormat format, std::uint32_t width, std::uint32_t height) {
    if (format == FrameFormat::jpeg) {
        return {};
    }
    // The numbers and the label hold no percent sign, so no arg() finds a marker in text put in
    // before it.
    return QStringLiteral("%1x%2 %3").arg(width).arg(height).arg(frame_format_label(format));
}

QString frame_file_stem(std::uint64_t number, const QString& time, FrameFormat format,
                        std::uint32_t width, std::uint32_t height) {
    QString time_part = time;
    time_part.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (format == FrameFormat::jpeg) {
        // The time goes in last, so no later arg() scans it for markers.
        return QStringLiteral("jpeg_%1_%2").arg(number).arg(time_part);
    }
    // Joined, not chained arg(): a time holding "%1" would be filled in by the next one.
    return QStringLiteral("frame_%1_").arg(number) + time_part +
           QStringLiteral("_%1x%2_%3")
               .arg(width)
               .arg(height)
               .arg(QLatin1String(frame_format_name(format)));
}

QString frame_file_suffix(FrameFormat format) {
    return format == FrameFormat::jpeg ? QStringLiteral(".jpg") : QStringLiteral(".raw");
}

QString export_file_name(std::size_t position, const QString& timestamp, FrameFormat format,
                         std::uint32_t width, std::uint32_t height) {
    return frame_file_stem(position, timestamp, format, width, height) + frame_file_suffix(format);
}

QString image_info_text(std::size_t position, std::size_t size, const QString& timestamp,
                        const QString& broken, const QString& picture) {
    QString text = QStringLiteral("Image #%1  |  ").arg(position);
    // The separator is added with the optional part, so leaving the part out leaves no doubled
    // bar.
    if (!picture.isEmpty()) {
        text += picture + QStringLiteral("  |  ");
    }
    // The timestamp is appended once arg() has run, so a percent sign in it stays as it is.
    text += QStringLiteral("Size: %1 bytes  |  Time: ").arg(group_thousands(size)) + timestamp;
    if (!broken.isEmpty()) {
        text += QStringLiteral("  |  Broken: ") + broken;
    }
    return text;
}

// The reason is read as UTF-8; a null one leaves the second line blank.
QString save_failure_text(const char* reason) {
    return QStringLiteral("The image was not saved:\n%1").arg(QString::fromUtf8(reason));
}

QString export_failure_text(const char* reason, std::size_t written, const QString& folder) {
    // The count is given even at 0, when the failure came before the first file.
    return QStringLiteral("Export stopped:\n%1\n\n%2 image(s) were written before it, in:\n%3")
        .arg(QString::fromUtf8(reason))
        .arg(written)
        .arg(folder);
}
