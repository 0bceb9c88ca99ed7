#pragma once
// The Art-Net tester: one row per mapped channel, the 40 Hz background
// stream that keeps the lights in their state, fades, blackout, the
// connection test, the service's lighting commands in remote mode, and the
// 512-channel fixture finder.
//
// The stream itself runs on a thread of its own (tavrelo::Stream): the
// screen hands it levels and shows what it sends at the screen's pace, so
// neither a busy window nor a burst of remote commands can hold it up. The
// service's lighting commands go into the stream on the link's thread as
// they arrive (artnet_out::RemoteLighting); the screen catches up after.
//
// Addresses are one-based DMX channels everywhere the screen shows or takes
// them (the table, the configuration, remote commands, the finder's
// labels); the data slot is address - 1.
//
// The screen's jobs live in src/pages/artnet_tester/, one file each: the channel
// table, the fixture finder, the node address, the mapping, the owner of a
// failed send, the journal of remote commands, discovery and the status
// record. This class builds them and wires them together; its remote
// commands are in artnet_tester/remote_commands.cpp.
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/artnet_out/remote_lighting.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/artnet_watch.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;

namespace tavrelo {

class ChannelTable;
class CommandJournal;
class DiscoveryPanel;
class ProtocolChoice;
class FixtureFinder;
class NodeAddress;
class SendFailures;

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

// Who paces the stream: its own thread from the first turn of the event
// loop on, or a test calling _tick() by hand.
enum class StreamPacing { OwnThread, ByHand };

class PageArtNet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFinderCells = 512;
    // A host name's IPv4 address as text; throws with the reason when the
    // name does not resolve. Called on a worker.
    using Resolver = std::function<std::string(const std::string& name)>;

    PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent = nullptr,
               StreamPacing pacing = StreamPacing::OwnThread);
    ~PageArtNet() override;

    Record artnet_snapshot() const;
    RemoteOutcome _on_remote_command(const Record& command);

    void _send_current();
    void _test();
    void _fade();
    void _blackout();
    void _tick();
    // Brings the table and packet count up to what the stream has; the
    // screen's own timer calls it while the screen is shown.
    void _refresh_view();
    // One "bad" line for each configured channel outside the universes and
    // addresses a packet can carry.
    void _report_unsendable();
    void _dmx_tick();

    // Listens on the Art-Net port (0: the system picks one, for tests). The
    // screen listens on the standard port on its first turn of the event
    // loop, unless this was called before.
    void _listen(std::uint16_t port);
    // "Найти узлы": polls at once, then every few seconds while the screen
    // is shown.
    void _find_nodes();
    // Once a second: the identity and universes the listener works with,
    // the node list's ages, and the end of a quiet conflict.
    void _discovery_tick();
    ArtNetWatch& watch();

    Stream& stream() { return *stream_; }
    // Carries the service's lighting commands into the stream on the link's
    // thread; what it did reaches the screen through `_remote_done`.
    artnet_out::RemoteLighting& remote_lighting() { return *remote_lighting_; }
    // On the UI thread, for a command the stream already has: the journal,
    // the mapping the rows show, and the service told what went wrong.
    void _remote_done(const artnet_out::RemoteNotice& notice);
    // The fader's clock; tests step it by hand.
    void set_clock(Fader::Clock clock) { stream_->set_clock(std::move(clock)); }
    void set_resolver(Resolver resolver);
    std::vector<double> levels() const { return stream_->levels(); }
    // While a measurement series drives the lights: the table and the finder
    // take no moves, the service's lighting commands are not taken on the
    // link's thread.
    void set_series_running(bool running);
    bool fading() const { return stream_->fading(); }

  signals:
    // A remote lighting command that was not simply done: the service was
    // told "ok" already, so it hears this as a typed event.
    void remoteReport(const QString& type, const QString& detail);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QGroupBox* _build_network();
    QGroupBox* _build_mode();
    QGroupBox* _build_channels();
    QWidget* _build_buttons();
    void _connect_signals();
    void _fill_table();
    // The finder's frame into the stream, unless a blackout came first.
    bool _finder_to_stream();
    void _finder_dark();

    config::Json& _mapping();
    const config::Json& _mapping() const;
    double _stream_hz() const;
    bool _remote_mode() const;
    QString _mode_text() const;
    void _take_address();
    // Runs a send; a failure (any, not only the network's: no send may end
    // the agent) goes to the one owner of failed sends.
    bool _try_send(const std::function<void()>& send, bool always_report = false);
    void _stream_failed(const QString& what);
    void _announce();
    void _show_packets();
    void _level_moved(int row, int position);
    void _address_edited(int row, int address);
    void _sync_universe(int universe);
    void _mode_changed(int index);
    void _set_levels(std::vector<double> levels);
    void _adopt_mapping(const std::vector<artnet_out::CommandChannel>& channels,
                        bool keep_levels);
    // The screen's mapping becomes the command's channels; the stream's is
    // set by the caller.
    void _take_mapping(const std::vector<artnet_out::CommandChannel>& channels);
    void _pick_node(const QString& ip, int universe);
    std::vector<std::int64_t> _watched_universes() const;
    // Every universe the screen may send to: its own, the finder's and the
    // mapping's.
    std::vector<std::int64_t> _sent_universes() const;

    AppState* hub_;
    config::Json& cfg_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<artnet_out::RemoteLighting> remote_lighting_;
    std::unique_ptr<SendFailures> failures_;
    // The configuration's own `channels` list until a remote command brings
    // a mapping of its own; looked up at each use, since the tree may grow.
    bool own_mapping_ = false;
    config::Json mapping_ = config::Json::array();
    // A new mapping reaches the table at the screen's pace: a service
    // alternating mappings refills it at most that often.
    bool table_stale_ = false;
    // The stream's blackouts the finder has seen: one it has not (a remote
    // blackout on the link's thread) darkens the finder instead of being
    // undone by its frame.
    std::uint64_t finder_dark_seen_ = 0;
    std::uint64_t shown_version_ = 0;
    std::uint64_t shown_packets_ = ~std::uint64_t{0};

    NodeAddress* address_ = nullptr;
    CommandJournal* journal_ = nullptr;
    DiscoveryPanel* discovery_ = nullptr;
    ProtocolChoice* protocol_ = nullptr;
    ChannelTable* table_ = nullptr;
    FixtureFinder* finder_ = nullptr;
    QLineEdit* host_edit_ = nullptr;
    QSpinBox* port_spin_ = nullptr;
    QSpinBox* universe_spin_ = nullptr;
    QLabel* test_label_ = nullptr;
    QComboBox* mode_combo_ = nullptr;
    QCheckBox* stream_box_ = nullptr;
    QLabel* packets_label_ = nullptr;
    QTimer* finder_timer_ = nullptr;
    QTimer* view_timer_ = nullptr;
};

}  // namespace tavrelo
