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

namespace {

// A path no earlier run used: QSettings keeps what it read of each file and hands it back while
// the file looks unchanged, which a file rewritten within the same second may.
QString fresh_path(const QTemporaryDir& dir) {
    static std::uint64_t runs = 0;
    return dir.filePath(QStringLiteral("run-%1.conf").arg(++runs));
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    fuzz_check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
               "the settings file is written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir dir;
    const QString path = fresh_path(dir);
    write_file(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const SettingsStore opened = open_settings_file(path);
    QFile::remove(path);
    if (!opened.store) {
        fuzz_check(!opened.problem.isEmpty(), "a file left alone is said so");
        return 0;
    }
    const SettingsRead read = read_settings(*opened.store);
    // Written, then read from the text, as the next run reads it.
    const QString written = fresh_path(dir);
    {
        QSettings store(written, QSettings::IniFormat);
        write_settings(store, read.settings);
    }
    QFile file(written);
    fuzz_check(file.open(QIODevice::ReadOnly), "what is written is there");
    const QString next_run = fresh_path(dir);
    write_file(next_run, file.readAll());
    QFile::remove(written);
    const SettingsStore reopened = open_settings_file(next_run);
    QFile::remove(next_run);
    fuzz_check(reopened.store != nullptr, "what is written is read again");
    const SettingsRead reread = read_settings(*reopened.store);
    fuzz_check(reread.problem.isEmpty(), "what is written makes sense");
    fuzz_check(reread.settings == read.settings, "what is written reads back the same");
    return 0;
}
