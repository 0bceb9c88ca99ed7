#pragma once
// The Status screen: three status cards (service, spectrometer, Art-Net),
// the event journal of this run, newest first, and two quick actions. It
// talks to nothing but the hub: it listens to the records and log lines,
// and its buttons only emit the hub's two requests.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "tavrelo/ui/app_state.hpp"

class QListWidget;
class QPushButton;
class QTimer;

namespace tavrelo {

class StatusCard;

class PageStatus : public QWidget {
    Q_OBJECT
  public:
    // The journal keeps this many lines; a service sending commands at
    // 10-40 Hz would otherwise grow it by millions of rows a day. The daily
    // log keeps every line.
    static constexpr int kJournalLines = 2000;

    explicit PageStatus(AppState* hub, QWidget* parent = nullptr);

    void _on_service(const Record& record);
    void _on_spec(const Record& record);
    void _on_art(const Record& record);
    void _on_log(const QString& text, const QString& tag);
    static QString _now();

    // The Art-Net stream's packets so far. The stream sends no record per
    // packet, so the card reads the count a few times a second while the
    // screen is shown; without a source it shows the records' count.
    using PacketCount = std::function<std::uint64_t()>;
    void set_packet_count(PacketCount count);
    void _show_packets();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* _build_journal();
    QWidget* _build_actions();

    AppState* hub_;
    StatusCard* service_card_ = nullptr;
    StatusCard* spectrometer_card_ = nullptr;
    StatusCard* artnet_card_ = nullptr;
    QListWidget* journal_ = nullptr;
    QPushButton* measure_button_ = nullptr;
    QPushButton* blackout_button_ = nullptr;
    PacketCount packet_count_;
    QTimer* packets_timer_ = nullptr;
};

}  // namespace tavrelo
