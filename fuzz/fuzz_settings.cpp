// The settings reader on the input as a settings file: opened as main opens the user's, read,
// written back and read again, which gives the same settings and no problem. Run with
// allocator_may_return_null=1, so a value asking for more memory than there is shows as a
// failed check of ours, not as the allocator's abort.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/app_settings.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ostrell.conf"));
    const QString again = dir.filePath(QStringLiteral("again.conf"));
    {
        QFile file(path);
        fuzz_check(
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
            "the settings file is written");
    }
    const SettingsStore opened = open_settings_file(path);
    if (!opened.store) {
        fuzz_check(!opened.problem.isEmpty(), "a file left alone is said so");
        return 0;
    }
    const SettingsRead read = read_settings(*opened.store);
    QFile::remove(again);
    {
        QSettings store(again, QSettings::IniFormat);
        write_settings(store, read.settings);
    }
    const SettingsStore reopened = open_settings_file(again);
    fuzz_check(reopened.store != nullptr, "what is written is read again");
    const SettingsRead reread = read_settings(*reopened.store);
    fuzz_check(reread.problem.isEmpty(), "what is written makes sense");
    fuzz_check(reread.settings == read.settings, "what is written reads back the same");
    return 0;
}
