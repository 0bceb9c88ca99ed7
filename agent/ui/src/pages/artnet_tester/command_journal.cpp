/*
 * Writes a command line in full when the last such line is at least kLineEvery old, and otherwise
 * only counts it. A single-shot timer logs that count when the window ends, and _summary() resets
 * it.
 */
#include "command_journal.hpp"

#include <QTimer>

#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

CommandJournal::CommandJournal(AppState* hub, QObject* parent)
    : QObject(parent), hub_(hub), summary_timer_(new QTimer(this)) {
    summary_timer_->setSingleShot(true);
    connect(summary_timer_, &QTimer::timeout, this, &CommandJournal::_summary);
}

void CommandJournal::command(const QString& line) {
    const auto now = std::chrono::steady_clock::now();
    const bool recent =
        last_line_ != std::chrono::steady_clock::time_point{} && now - last_line_ < kLineEvery;
    if (recent) {
        ++unsaid_;
        if (!summary_timer_->isActive()) {
            // Waits only for the rest of the window: 3 s after a logged line that is about 7 s.
            summary_timer_->start(
                std::chrono::duration_cast<std::chrono::milliseconds>(last_line_ + kLineEvery - now));
        }
        return;
    }
    // The pending count goes out before the line that opens the next window.
    _summary();
    hub_->log(line, QStringLiteral("cmd"));
    last_line_ = now;
}

void CommandJournal::_summary() {
    if (unsaid_ == 0)
        return;
    hub_->log(QStringLiteral("с сервера: ещё команд set_levels/fade без отдельной строки: %1")
                  .arg(unsaid_),
              QStringLiteral("cmd"));
    unsaid_ = 0;
    summary_timer_->stop();
}

}  // namespace tavrelo
