#include "text_view_bench.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "support/process_memory.h"
#include "support/text_samples.h"
#include "views/hex_dump.h"
#include "views/text_view.h"
#include "views/utf8_text.h"

namespace {

constexpr double median_target_ms = 5;
constexpr double worst_target_ms = 20;
// QPlainTextEdit takes minutes on some kinds; one refill over this and the kind is left.
constexpr double baseline_cap_ms = 2000;
constexpr QSize view_size(640, 420);

struct Figures {
    double median_ms;
    double worst_ms;
};

double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The refill timed `repeats` times; nothing when one refill took longer than `cap_ms`.
std::optional<Figures> time_refills(int repeats, double cap_ms,
                                    const std::function<void()>& refill) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        times.push_back(time_ms(refill));
        QApplication::processEvents();
        if (times.back() > cap_ms) {
            return std::nullopt;
        }
    }
    std::sort(times.begin(), times.end());
    return Figures{times[times.size() / 2], times.back()};
}

QString hex_text(const QByteArray& bytes) {
    return hex_dump(byte_span(bytes.right(qsizetype(hex_window_size))));
}

QPlainTextEdit* plain_view(QPlainTextEdit::LineWrapMode wrap) {
    auto* view = new QPlainTextEdit;
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);
    view->setLineWrapMode(wrap);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->resize(view_size);
    view->show();
    return view;
}

std::string figures_text(const std::optional<Figures>& figures) {
    char text[64];
    if (!figures) {
        return "       >2 s";
    }
    std::snprintf(text, sizeof text, "%8.2f %9.2f", figures->median_ms, figures->worst_ms);
    return text;
}

}  // namespace

bool run_text_view_bench(int repeats) {
    TextView raw(TextView::Wrap::word_or_anywhere);
    TextView hex(TextView::Wrap::none);
    for (TextView* view : {&raw, &hex}) {
        view->resize(view_size);
        view->show();
    }
    const std::unique_ptr<QPlainTextEdit> plain_raw(plain_view(QPlainTextEdit::WidgetWidth));
    const std::unique_ptr<QPlainTextEdit> plain_hex(plain_view(QPlainTextEdit::NoWrap));
    QApplication::processEvents();

    std::printf(
        "One refill of the raw and hex views on the GUI thread (decode 1 MiB + set the text, hex\n"
        "dump of the last %zu bytes + set the text, then paint both, %dx%d offscreen): median\n"
        "and worst ms of %d; QPlainTextEdit as the views used to be beside it. Raw view MB:\n"
        "resident memory of the full raw view above an empty one; decode: the decoding alone.\n\n",
        hex_window_size, view_size.width(), view_size.height(), repeats);
    std::printf("  %-32s %8s %9s  %-18s %-7s %19s  %-9s %s\n", "kind", "median", "worst", "target",
                "verdict", "QPlainTextEdit", "raw view", "decode median");
    for (const TextSample& sample : text_samples(qsizetype(max_buffer_size))) {
        if (sample.bytes.size() != qsizetype(max_buffer_size)) {
            std::fprintf(stderr, "ostrell_bench: sample '%s' is not a full buffer\n", sample.name);
            return false;
        }
        raw.clear();
        QApplication::processEvents();
        const double empty_mb = status_mb("VmRSS");
        const std::optional<Figures> ours = time_refills(repeats, 1e12, [&] {
            raw.set_text(raw_view_text(sample.bytes));
            hex.set_text(hex_text(sample.bytes));
            raw.viewport()->repaint();
            hex.viewport()->repaint();
        });
        const double raw_view_mb = status_mb("VmRSS") - empty_mb;
        // The decoding alone, which the view cannot make cheaper.
        const std::optional<Figures> decoding =
            time_refills(repeats, 1e12, [&] { raw_view_text(sample.bytes).size(); });
        const std::optional<Figures> theirs = time_refills(repeats, baseline_cap_ms, [&] {
            plain_raw->setPlainText(raw_view_text(sample.bytes));
            plain_hex->setPlainText(hex_text(sample.bytes));
            plain_raw->viewport()->repaint();
            plain_hex->viewport()->repaint();
        });
        plain_raw->clear();
        const bool met = ours->median_ms <= median_target_ms && ours->worst_ms <= worst_target_ms;
        std::printf("  %-32s %s  <= %.0f / %.0f ms     %-7s %s  %6.1f MB  %8.2f ms\n", sample.name,
                    figures_text(ours).c_str(), median_target_ms, worst_target_ms,
                    met ? "met" : "MISSED", figures_text(theirs).c_str(), raw_view_mb,
                    decoding->median_ms);
        std::fflush(stdout);
    }
    std::printf("\n");
    return true;
}
