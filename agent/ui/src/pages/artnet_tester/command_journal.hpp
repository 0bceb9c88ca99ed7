#pragma once
// The journal lines of the service's lighting commands. A service driving
// the lights at 20 Hz would write a line of up to 512 numbers 20 times a
// second; the journal keeps one such line every few seconds and counts the
// rest into one line after them.
#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

namespace tavrelo {

class AppState;

class CommandJournal : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kLineEvery{10};

    explicit CommandJournal(AppState* hub, QObject* parent = nullptr);

    // A "set_levels" or "fade" line: said, or counted for the summary.
    void command(const QString& line);

  private:
    void _summary();

    AppState* hub_;
    std::chrono::steady_clock::time_point last_line_{};
    int unsaid_ = 0;
    QTimer* summary_timer_;
};

}  // namespace tavrelo
