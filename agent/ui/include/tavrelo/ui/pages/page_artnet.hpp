#pragma once
// The Art-Net tester: one slider per mapped channel, the 40 Hz background
// stream that keeps the lights in their state, fades, blackout, the
// connection test, the service's lighting commands in remote mode, and the
// 512-channel fixture finder.
//
// Addresses are one-based DMX channels everywhere the screen shows or takes
// them (the table, the configuration, remote commands, the finder's
// labels); the data slot is address - 1.
#include <QWidget>

#include <cstdint>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/artnet_sender.hpp"
#include "tavrelo/artnet_out/fader.hpp"
#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTimer;

namespace tavrelo {

// What became of a remote lighting command; the site wiring tells the
// service about everything but `Done`.
struct RemoteOutcome {
    // Failed: accepted, but its send failed; Waiting: a fade that advances
    // only with the stream, and the stream is off. The service was told "ok"
    // already, so each of these goes to it as a typed event too.
    enum class Kind { Done, Ignored, Rejected, Failed, Waiting };
    Kind kind = Kind::Done;
    QString detail;  // for all but Done: the typed event's detail
};

class PageArtNet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFinderCells = 512;

    PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);
    ~PageArtNet() override;

    Record artnet_snapshot() const;
    RemoteOutcome _on_remote_command(const Record& command);

    void _send_current();
    void _test();
    void _fade();
    void _blackout();
    void _tick();
    // One "bad" line for each configured channel outside the universes and
    // addresses a packet can carry.
    void _report_unsendable();
    void _dmx_tick();

    ArtNetSender& sender() { return *sender_; }
    // The fader's clock; tests step it by hand.
    void set_clock(Fader::Clock clock) { clock_ = std::move(clock); }
    const std::vector<double>& levels() const { return levels_; }
    bool fading() const { return fader_ != nullptr; }

  private:
    struct Row {
        QLabel* universe = nullptr;
        QLineEdit* name = nullptr;
        QSpinBox* address = nullptr;
        QSlider* slider = nullptr;
        QLabel* percent = nullptr;
    };

    QGroupBox* _build_network();
    QGroupBox* _build_mode();
    QGroupBox* _build_channels();
    QWidget* _build_buttons();
    QGroupBox* _build_finder();
    void _connect_signals();
    void _build_rows();
    void _clear_rows();
    void _show_levels();

    config::Json& _mapping();
    const config::Json& _mapping() const;
    double _stream_hz() const;
    config::Json _stream_hz_value() const;
    bool _remote_mode() const;
    QString _mode_text() const;
    void _take_address();
    bool _try_send(const std::function<void()>& send, bool always_report = false);
    void _send_levels(const std::vector<double>& levels);
    void _announce();
    void _show_packets();
    void _level_changed(std::size_t row, int position);
    void _sync_universe(int universe);
    void _mode_changed(int index);
    void _set_levels(std::vector<double> levels);
    void _adopt_mapping(const std::vector<artnet_out::CommandChannel>& channels,
                        bool keep_levels);
    void _fill_finder(int value);
    bool _finder_lit() const;

    AppState* hub_;
    config::Json& cfg_;
    std::unique_ptr<ArtNetSender> sender_;
    std::unique_ptr<Fader> fader_;
    Fader::Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    // The configuration's own `channels` list until a remote command brings
    // a mapping of its own; looked up at each use, since the tree may grow.
    bool own_mapping_ = false;
    config::Json mapping_ = config::Json::array();
    std::vector<double> levels_;
    std::vector<Row> rows_;
    std::array<std::int64_t, kFinderCells> finder_{};
    std::vector<QSlider*> finder_sliders_;
    bool finder_dirty_ = false;
    bool network_error_ = false;
    // Sends that failed so far, and the latest failure's text: a remote
    // command learns from them whether its own send went out.
    std::uint64_t send_failures_ = 0;
    QString last_send_failure_;

    QLineEdit* host_edit_ = nullptr;
    QSpinBox* port_spin_ = nullptr;
    QSpinBox* universe_spin_ = nullptr;
    QLabel* test_label_ = nullptr;
    QComboBox* mode_combo_ = nullptr;
    QCheckBox* stream_box_ = nullptr;
    QLabel* packets_label_ = nullptr;
    QGridLayout* channel_grid_ = nullptr;
    QSpinBox* finder_universe_ = nullptr;
    QTimer* stream_timer_ = nullptr;
    QTimer* finder_timer_ = nullptr;
};

}  // namespace tavrelo
