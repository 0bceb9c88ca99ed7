#pragma once
// The one owner of "an Art-Net send failed" on the tester. Every send path
// (the stream's own thread, a send by hand, a blackout, the finder, a
// remote command) reports here, so that the screen acts the same way
// whichever one failed:
//   - the stream pauses: the "поток 40 Гц в фоне" box is unticked (which
//     also updates the status record);
//   - one "bad" journal line, when the error starts and each time it comes
//     back after the operator ticked the stream again; later failures while
//     the stream stays paused are counted, not said again, except those
//     whose caller must always be heard (a blackout);
//   - a later successful send clears the error, so the next failure is
//     said again.
#include <QString>

#include <cstdint>

class QCheckBox;

namespace tavrelo {

class AppState;

class SendFailures {
  public:
    SendFailures(AppState* hub, QCheckBox* stream_box) : hub_(hub), stream_box_(stream_box) {}

    void failed(const QString& what, bool always_report);
    void succeeded() { in_error_ = false; }

    bool in_error() const { return in_error_; }
    // Failures so far and the latest one's text: a remote command learns
    // from them whether its own send went out.
    std::uint64_t count() const { return count_; }
    const QString& last() const { return last_; }

  private:
    AppState* hub_;
    QCheckBox* stream_box_;
    bool in_error_ = false;
    std::uint64_t count_ = 0;
    QString last_;
};

}  // namespace tavrelo
