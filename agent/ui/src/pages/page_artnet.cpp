// The Art-Net tester's construction and wiring, and the operator's actions
// (send, fade, blackout, the connection test) with the stream's pacing.
// Each job of the screen has a file of its own in pages/artnet_tester/.
#include "tavrelo/ui/pages/page_artnet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "artnet_tester/artnet_record.hpp"
#include "artnet_tester/channel_table.hpp"
#include "artnet_tester/command_journal.hpp"
#include "artnet_tester/discovery_panel.hpp"
#include "artnet_tester/fixture_finder.hpp"
#include "artnet_tester/mapping.hpp"
#include "artnet_tester/node_address.hpp"
#include "artnet_tester/protocol_choice.hpp"
#include "artnet_tester/send_failures.hpp"
#include "artnet/constants.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/node_list.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// 25 ms between ticks makes 40 ticks a second.
constexpr std::chrono::milliseconds kStreamPeriod(25);
constexpr int kFinderTickMs = 30;
// The table and the packet count follow the stream at a screen's pace, not
// per packet or per command.
constexpr int kViewTickMs = 50;
constexpr double kRetargetSeconds = 0.2;
constexpr double kDemoFadeSeconds = 3.0;
constexpr int kMaxLevel = 255;
constexpr int kMaxPort = 65535;
constexpr int kMaxUniverse = static_cast<int>(artnet_out::kMaxUniverse);

const char kRemoteMode[] = "управление с сервера";
const char kLocalMode[] = "локальный тест";

// The message of the exception being handled.
QString current_failure_text() {
    // A bare throw passes on the exception now being handled. Outside a catch block there is none,
    // and the program would end, so this is to be called from handlers only.
    try {
        throw;
    } catch (const std::exception& e) {
        return qs(e.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}

// The Art-Net port, unless TAVRELO_ARTNET_LISTEN_PORT names another ("0":
// the system picks one). Test processes run side by side in one network
// namespace, and a datagram to 127.0.0.1:6454 reaches only the socket bound
// there last: one test's stream must not land in another's listener.
std::uint16_t listen_port() {
    const char* text = std::getenv("TAVRELO_ARTNET_LISTEN_PORT");
    if (text == nullptr || *text == '\0')
        return artnet::DEFAULT_PORT;
    const long port = std::strtol(text, nullptr, 10);
    // A number that is no port, such as 70000 or -1, falls back to the default.
    return port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : artnet::DEFAULT_PORT;
}

QSpinBox* spin_box(int lo, int hi, std::int64_t value, QWidget* parent, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(lo, hi);
    // Clamped while still 64 bits wide, so that an oversized number from the settings doesn't wrap
    // when it is narrowed: a port of 70000 becomes 65535.
    box->setValue(static_cast<int>(std::clamp<std::int64_t>(value, lo, hi)));
    return box;
}

}  // namespace

PageArtNet::PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent, StreamPacing pacing)
    : QWidget(parent), hub_(hub), cfg_(cfg) {
    setObjectName(QStringLiteral("page_artnet"));
    // Nowhere to send until the node address is taken below: a host name
    // is looked up on a worker first.
    stream_ = std::make_unique<Stream>(
        std::make_unique<ArtNetSender>(std::string(), config::get_int(cfg_, "artnet", "port")));
    // Every entry of the mapping starts at level 0. This comes before the widgets are built
    // because _fill_table() reads the levels back from the stream.
    stream_->set_mapping(artnet_mapping::slots_of(_mapping()),
                         std::vector<double>(_mapping().size(), 0.0));
    remote_lighting_ = std::make_unique<artnet_out::RemoteLighting>(
        *stream_, [this](artnet_out::RemoteNotice notice) {
            // The notice is moved into a queued call, so _remote_done() runs on the page's thread
            // whichever thread reports it.
            QMetaObject::invokeMethod(
                this, [this, notice = std::move(notice)] { _remote_done(notice); },
                Qt::QueuedConnection);
        });
    address_ = new NodeAddress(hub_, *stream_, this);
    journal_ = new CommandJournal(hub_, this);

    auto* layout = new QVBoxLayout(this);
    // The order of the builders matters: the protocol choice needs the discovery panel's watch,
    // and the failure reporter below needs the check box that _build_mode() makes.
    QGroupBox* network = _build_network();
    QGroupBox* mode = _build_mode();
    layout->addLayout(_row({network, mode}));
    layout->addWidget(_build_channels());
    layout->addWidget(_build_buttons());
    finder_ = new FixtureFinder(config::get_int(cfg_, "artnet", "universe"), this);
    layout->addWidget(finder_);
    layout->addStretch(1);
    failures_ = std::make_unique<SendFailures>(hub_, stream_box_);

    finder_timer_ = new QTimer(this);
    finder_timer_->setInterval(kFinderTickMs);
    view_timer_ = new QTimer(this);
    view_timer_->setInterval(kViewTickMs);
    // Connected only after the widgets have their first values, so that filling them in doesn't
    // set off the handlers. The two timers have to exist by now.
    _connect_signals();
    finder_timer_->start();
    view_timer_->start();
    // The connections react to later edits only, so the address from the settings has to be taken
    // here once.
    _take_address();
    _announce();
    // Once the window around the screen is built, so that the daily log
    // hears it too. The stream starts with the event loop, as a timer
    // would: a window that is built and dropped at once sends nothing.
    QTimer::singleShot(0, this, [this, pacing] {
        _report_unsendable();
        // If someone has asked for a port before the event loop got here, that choice stands.
        if (!discovery_->listen_asked())
            _listen(listen_port());
        protocol_->start();
        // The status bar of the window around the screen hears the first
        // record too (it said "только ручные отправки" with the stream on).
        _announce();
        // With any other pacing no thread is started, and the stream moves only when _tick() is
        // called.
        if (pacing == StreamPacing::OwnThread) {
            stream_->start(kStreamPeriod, [this](const std::string& what) {
                // On the stream's thread; the page outlives it (see below).
                QMetaObject::invokeMethod(
                    this, [this, text = outside_text(what)] { _stream_failed(text); },
                    Qt::QueuedConnection);
            });
        }
    });
}

// The stream's thread ends last: nothing of it may reach a page being
// taken apart, and the listener asks the stream for its port.
PageArtNet::~PageArtNet() {
    // Deleted by hand: left to Qt, the panel would go as a child in the base class's destructor,
    // after the members, stream_ among them.
    delete discovery_;
    discovery_ = nullptr;
    stream_.reset();
}

void PageArtNet::_report_unsendable() {
    for (const std::string& line : artnet_mapping::unsendable_lines(_mapping()))
        hub_->log(qs(line), QStringLiteral("bad"));
}

// --- building ------------------------------------------------------------

QGroupBox* PageArtNet::_build_network() {
    auto* group = new QGroupBox(QStringLiteral("Сеть"), this);
    auto* form = new QFormLayout(group);
    host_edit_ = new QLineEdit(qs(config::get_string(cfg_, "artnet", "host")), group);
    host_edit_->setObjectName(QStringLiteral("node_host"));
    add_form_row(form, QStringLiteral("Адрес узла"), host_edit_);
    port_spin_ = spin_box(1, kMaxPort, config::get_int(cfg_, "artnet", "port"), group,
                          QStringLiteral("node_port"));
    universe_spin_ = spin_box(0, kMaxUniverse, config::get_int(cfg_, "artnet", "universe"), group,
                              QStringLiteral("universe"));
    add_form_row(form, QStringLiteral("Порт / Universe"), _row({port_spin_, universe_spin_}));
    auto* test = new QPushButton(QStringLiteral("Тест связи"), group);
    test->setObjectName(QStringLiteral("test"));
    test_label_ = plain_label(group);
    test_label_->setObjectName(QStringLiteral("test_result"));
    test_label_->setWordWrap(true);
    form->addRow(_row({test, test_label_}));
    connect(test, &QPushButton::clicked, this, &PageArtNet::_test);

    // The callable reads the stream check box, which _build_mode() makes later, so the panel must
    // not call it while the page is still being built.
    discovery_ = new DiscoveryPanel(hub_, *stream_, cfg_, this, group,
                                    [this] { return _watched_universes(); });
    form->addRow(discovery_->find_button());
    form->addRow(discovery_->nodes_view());
    protocol_ = new ProtocolChoice(hub_, cfg_, *stream_, discovery_->watch(), form, port_spin_,
                                   [this] { return _sent_universes(); }, this);
    return group;
}

QGroupBox* PageArtNet::_build_mode() {
    auto* group = new QGroupBox(QStringLiteral("Режим"), this);
    auto* form = new QFormLayout(group);
    mode_combo_ = new QComboBox(group);
    mode_combo_->setObjectName(QStringLiteral("mode"));
    // The order is relied on: _remote_mode() takes index 1 for remote control.
    mode_combo_->addItems({QString::fromUtf8(kLocalMode), QString::fromUtf8(kRemoteMode)});
    stream_box_ = new QCheckBox(QString::fromUtf8(artnet_record::kStreamFlow), group);
    stream_box_->setObjectName(QStringLiteral("stream"));
    // Set before toggled is connected, so this first check does not reach set_running().
    stream_box_->setChecked(true);
    packets_label_ = plain_label(QStringLiteral("пакетов: 0"), group);
    packets_label_->setObjectName(QStringLiteral("packets"));
    form->addRow(mode_combo_);
    form->addRow(stream_box_);
    form->addRow(packets_label_);
    return group;
}

QGroupBox* PageArtNet::_build_channels() {
    auto* group = new QGroupBox(
        QStringLiteral("Каналы  (universe.address — мапинг из проекта сервера; локально можно менять)"),
        this);
    auto* column = new QVBoxLayout(group);
    table_ = new ChannelTable(group);
    column->addWidget(table_);
    _fill_table();
    return group;
}

QWidget* PageArtNet::_build_buttons() {
    auto* box = new QWidget(this);
    auto* send = new QPushButton(QStringLiteral("Отправить всё"), box);
    send->setObjectName(QStringLiteral("send_all"));
    auto* fade = new QPushButton(QStringLiteral("Fade 3 с → слайдеры"), box);
    fade->setObjectName(QStringLiteral("fade"));
    auto* blackout = new QPushButton(QStringLiteral("Blackout"), box);
    blackout->setObjectName(QStringLiteral("blackout"));
    auto* row = _row({send, fade, blackout});
    row->setContentsMargins(0, 0, 0, 0);
    box->setLayout(row);
    connect(send, &QPushButton::clicked, this, &PageArtNet::_send_current);
    connect(fade, &QPushButton::clicked, this, &PageArtNet::_fade);
    connect(blackout, &QPushButton::clicked, this, &PageArtNet::_blackout);
    return box;
}

void PageArtNet::_connect_signals() {
    connect(finder_timer_, &QTimer::timeout, this, &PageArtNet::_dmx_tick);
    connect(view_timer_, &QTimer::timeout, this, [this] {
        // A hidden page skips the work. It catches up at the first tick after it is shown, since
        // the stale flag, the version and the packet count still differ.
        if (isVisible())
            _refresh_view();
    });
    // The stream and remote commands go where the operator last said, not
    // only from the next send by hand.
    connect(host_edit_, &QLineEdit::editingFinished, this, &PageArtNet::_take_address);
    connect(port_spin_, &QSpinBox::editingFinished, this, &PageArtNet::_take_address);
    connect(stream_box_, &QCheckBox::toggled, this, [this](bool running) {
        stream_->set_running(running);
        _announce();
    });
    // Only hands the new frame to the stream. The sending is left to _dmx_tick().
    connect(finder_, &FixtureFinder::universeChanged, this, [this] { _finder_to_stream(); });
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, &PageArtNet::_mode_changed);
    connect(universe_spin_, &QSpinBox::valueChanged, this, &PageArtNet::_sync_universe);
    // A blackout asked for elsewhere in the program takes the same path as the button.
    connect(hub_, &AppState::blackoutRequested, this, &PageArtNet::_blackout);
    connect(table_, &ChannelTable::levelMoved, this, &PageArtNet::_level_moved);
    connect(table_, &ChannelTable::addressEdited, this, &PageArtNet::_address_edited);
    connect(discovery_, &DiscoveryPanel::changed, this, &PageArtNet::_announce);
    connect(protocol_, &ProtocolChoice::changed, this, &PageArtNet::_announce);
    connect(discovery_, &DiscoveryPanel::nodePicked, this, &PageArtNet::_pick_node);
}

// --- state ---------------------------------------------------------------

config::Json& PageArtNet::_mapping() {
    if (!own_mapping_ && cfg_.is_object()) {
        const auto artnet = cfg_.find("artnet");
        if (artnet != cfg_.end() && artnet->is_object()) {
            const auto channels = artnet->find("channels");
            if (channels != artnet->end() && channels->is_array())
                return *channels;
        }
    }
    return mapping_;
}

const config::Json& PageArtNet::_mapping() const {
    // The lookup itself changes nothing, and the result goes out as const, so casting const away
    // here is harmless.
    return const_cast<PageArtNet*>(this)->_mapping();
}

double PageArtNet::_stream_hz() const {
    return artnet_record::stream_hz(cfg_).get<double>();
}

bool PageArtNet::_remote_mode() const {
    return mode_combo_->currentIndex() == 1;
}

QString PageArtNet::_mode_text() const {
    return QString::fromUtf8(_remote_mode() ? kRemoteMode : kLocalMode);
}

void PageArtNet::_fill_table() {
    table_->set_rows(_mapping(), stream_->levels());
    table_stale_ = false;
    shown_version_ = stream_->version();
}

void PageArtNet::_refresh_view() {
    // A stale table is rebuilt with its rows; otherwise only the levels are redrawn, and those
    // only when the stream's version has moved on.
    if (table_stale_) {
        _fill_table();
    } else {
        // Read before the levels: if the stream changes between the two calls, an older version is
        // remembered and the next refresh draws once more. The other way round, that change could
        // be missed.
        const std::uint64_t version = stream_->version();
        if (version != shown_version_) {
            shown_version_ = version;
            table_->show_levels(stream_->levels());
        }
    }
    _show_packets();
}

void PageArtNet::_show_packets() {
    const std::uint64_t sent = stream_->sent();
    // Skips the label when the count is unchanged, as this runs at every view tick.
    if (sent == shown_packets_)
        return;
    shown_packets_ = sent;
    packets_label_->setText(QStringLiteral("пакетов: %1").arg(static_cast<qulonglong>(sent)));
}

// Does more than fill the hub's record: it also passes the mode and the rate to the remote
// lighting. A change of either must therefore come through here to take effect there.
void PageArtNet::_announce() {
    remote_lighting_->set_remote(_remote_mode());
    remote_lighting_->set_stream_hz(_stream_hz());
    artnet_record::State state;
    state.running = stream_box_->isChecked();
    state.mode = _mode_text().toStdString();
    state.packets = stream_->sent();
    state.hz = artnet_record::stream_hz(cfg_);
    state.nodes = discovery_->watch().nodes();
    state.conflicts = discovery_->watch().conflicts();
    state.protocol = protocol_->record_name();
    hub_->set_artnet(artnet_record::status(state));
}

// Close to the record in _announce(), but with the host and universe as they stand in the fields,
// and without the conflicts.
Record PageArtNet::artnet_snapshot() const {
    artnet_record::State state;
    state.running = stream_box_->isChecked();
    state.mode = _mode_text().toStdString();
    state.packets = stream_->sent();
    state.hz = artnet_record::stream_hz(cfg_);
    state.host = host_edit_->text().trimmed().toStdString();
    state.universe = universe_spin_->value();
    state.nodes = discovery_->watch().nodes();
    state.protocol = protocol_->record_name();
    return artnet_record::snapshot(state);
}

// --- sending ---------------------------------------------------------------

void PageArtNet::_take_address() {
    address_->take(host_edit_->text(), port_spin_->value());
}

void PageArtNet::set_resolver(Resolver resolver) {
    address_->set_resolver(std::move(resolver));
}

// Every send made from the page's thread runs through here: an exception becomes a report to
// failures_ and a false result, and a success is reported too. So a callable may throw freely and
// needs no handling of its own.
bool PageArtNet::_try_send(const std::function<void()>& send, bool always_report) {
    try {
        send();
        failures_->succeeded();
        return true;
    } catch (...) {
        failures_->failed(current_failure_text(), always_report);
    }
    return false;
}

// A tick of the stream's own thread failed; the stream has stopped itself.
void PageArtNet::_stream_failed(const QString& what) {
    failures_->failed(what, false);
    _show_packets();
}

void PageArtNet::_send_current() {
    // Taken again because the field may still be in the middle of an edit, with no editingFinished
    // yet.
    _take_address();
    _try_send([this] {
        // Called inside the guarded function, so that trouble with the destination is reported
        // like a failed send.
        address_->check_destination();
        stream_->send_now();
    });
    _show_packets();
    _announce();
}

// One stream tick on the caller's thread, for tests that pace the stream
// by hand; then the view, as its timer would.
void PageArtNet::_tick() {
    _try_send([this] { stream_->tick(); });
    _refresh_view();
}

// Hands the finder's frame to the stream together with the last blackout count the page has seen.
// A refusal means that a blackout has come since, and sending the old frame would light up again
// what it put out. So the finder goes dark instead, and false tells the caller not to send.
bool PageArtNet::_finder_to_stream() {
    if (stream_->set_finder_unless_darkened(finder_->universe(), finder_->frame(),
                                            finder_dark_seen_))
        return true;
    _finder_dark();  // the blackout wins
    return false;
}

void PageArtNet::_finder_dark() {
    // The finder goes dark before the count is taken. A blackout that arrives between the two
    // lines is then counted as seen, and rightly so, as the frame is dark already.
    finder_->go_dark();
    finder_dark_seen_ = stream_->dark_count();
}

void PageArtNet::_dmx_tick() {
    // Without a change in the finder nothing is sent, so an idle finder causes no traffic, and a
    // fast drag is thinned to one frame per tick.
    if (!finder_->take_changes())
        return;
    if (!_finder_to_stream())
        return;
    _try_send([this] {
        address_->check_destination();
        stream_->send_finder();
    });
    _show_packets();
}

// --- operator actions ------------------------------------------------------

void PageArtNet::_level_moved(int row, int position) {
    // Scales the slider to 0..1: position 255 gives 1.0, and 128 about 0.502.
    const double level = static_cast<double>(position) / kMaxLevel;
    if (stream_->set_level(static_cast<std::size_t>(row), level, kRetargetSeconds))
        _send_current();
}

// Writes the new address into the mapping in force, which is normally the settings themselves, and
// then has the stream's slots derived anew. No levels are passed, unlike in set_mapping().
void PageArtNet::_address_edited(int row, int address) {
    config::Json& entries = _mapping();
    // A negative row turns into a huge index here and fails the bounds check below.
    const auto index = static_cast<std::size_t>(row);
    if (index < entries.size() && entries[index].is_object()) {
        entries[index]["address"] = address;
        stream_->set_slots(artnet_mapping::slots_of(entries));
    }
}

void PageArtNet::_sync_universe(int universe) {
    artnet_mapping::set_universe(_mapping(), universe);
    stream_->set_slots(artnet_mapping::slots_of(_mapping()));
    // The rows' "U{universe}." follow at the view's next refresh.
    table_stale_ = true;
    // The protocol choice works from _sent_universes(), which has just changed.
    protocol_->refresh();
}

void PageArtNet::_mode_changed(int) {
    // Comes first so that the remote lighting already follows the new mode when the log line
    // appears.
    _announce();
    hub_->log(QStringLiteral("режим Art-Net: ") + _mode_text(), QStringLiteral("info"));
}

void PageArtNet::_fade() {
    // The present levels are the target, and the start is all zeros. So the lights drop to dark
    // and rise in three seconds to where the sliders stand, and the levels must be copied before
    // the fade begins.
    const std::vector<double> levels = stream_->levels();
    stream_->fade(std::vector<double>(levels.size(), 0.0), levels, kDemoFadeSeconds, _stream_hz());
    hub_->log(QStringLiteral("фейд 3 с к уровням слайдеров"), QStringLiteral("ok"));
}

// Unlike _send_current(), does not read the address fields again: it goes to the destination
// already taken, even while a new one is being typed.
void PageArtNet::_blackout() {
    // Dark is the one thing a blackout must deliver: every failure says so,
    // and the finder's frame goes dark too.
    const bool finder_was_lit = stream_->go_dark();
    // After go_dark(), so that the count it stores includes this blackout and the finder's next
    // change is not refused.
    _finder_dark();
    // The view shows the dark levels before the sends, which may fail.
    _refresh_view();
    _try_send(
        [this] {
            address_->check_destination();
            stream_->send_now();
        },
        true);
    // A separate attempt: if the channels' packet fails, the finder's frame is still sent. It is
    // needed only if the finder had something lit.
    if (finder_was_lit) {
        _try_send(
            [this] {
                address_->check_destination();
                stream_->send_finder();
            },
            true);
    }
    _show_packets();
    hub_->log(QStringLiteral("BLACKOUT: все каналы погашены (локально)"), QStringLiteral("cmd"));
    _announce();
}

void PageArtNet::_test() {
    _take_address();
    // Filled inside the callable through the reference capture. Only its size is used below, for
    // the message.
    artnet::Bytes packet;
    const bool sent = _try_send([&] {
        address_->check_destination();
        packet = stream_->send_test(universe_spin_->value());
    });
    // The reason is already with failures_; the label just has to stop showing the result of an
    // earlier test.
    if (!sent) {
        test_label_->setText(QStringLiteral("отправка не удалась — проверьте адрес/сеть"));
        return;
    }
    _show_packets();
    // Under sACN the destination is asked for by universe, while for Art-Net it is the stream's
    // own host and port.
    if (protocol_->sacn()) {
        test_label_->setText(
            QStringLiteral("тест-пакет sACN %1 байт отправлен → %2 (universe %3, 8 адресов на "
                           "50%). Если свет мигнул — связь есть.")
                .arg(static_cast<qulonglong>(packet.size()))
                .arg(protocol_->destination(universe_spin_->value()))
                .arg(universe_spin_->value()));
        hub_->log(QStringLiteral("тест sACN отправлен"), QStringLiteral("ok"));
        _announce();
        return;
    }
    test_label_->setText(
        QStringLiteral("тест-пакет %1 байт отправлен → %2:%3 (universe %4, 8 адресов на 50%). "
                       "Если узел Art-Net отвечает/свет мигнул — связь есть.")
            .arg(static_cast<qulonglong>(packet.size()))
            .arg(outside_text(stream_->host()))
            .arg(static_cast<qlonglong>(stream_->port()))
            .arg(universe_spin_->value()));
    hub_->log(QStringLiteral("тест Art-Net отправлен"), QStringLiteral("ok"));
    _announce();
}

// --- discovery -------------------------------------------------------------

void PageArtNet::_listen(std::uint16_t port) {
    discovery_->listen(port);
}

void PageArtNet::_find_nodes() {
    discovery_->find_nodes();
}

void PageArtNet::_discovery_tick() {
    discovery_->tick();
}

ArtNetWatch& PageArtNet::watch() {
    return discovery_->watch();
}

// The universes the page may send to, the finder's included. The list can hold the same one twice,
// unlike that of _watched_universes().
std::vector<std::int64_t> PageArtNet::_sent_universes() const {
    std::vector<std::int64_t> universes{universe_spin_->value()};
    // The protocol choice gets this function while the network box is being built, before there is
    // a finder.
    if (finder_ != nullptr)
        universes.push_back(finder_->universe());
    for (const StreamSlot& slot : artnet_mapping::slots_of(_mapping())) {
        if (slot.sendable())
            universes.push_back(slot.universe);
    }
    return universes;
}

std::vector<std::int64_t> PageArtNet::_watched_universes() const {
    // Another controller on our universes matters while we drive them.
    if (!stream_box_->isChecked() && !_remote_mode())
        return {};
    // The operator's universe comes first, then each new one from the sendable slots: with 0 in
    // the field and slots on 0, 1 and 1, the result is 0, 1. The finder's universe is not among
    // them.
    std::vector<std::int64_t> universes{universe_spin_->value()};
    for (const StreamSlot& slot : artnet_mapping::slots_of(_mapping())) {
        if (slot.sendable() &&
            std::find(universes.begin(), universes.end(), slot.universe) == universes.end())
            universes.push_back(slot.universe);
    }
    return universes;
}

void PageArtNet::_pick_node(const QString& ip, int universe) {
    // As if the operator had typed them: used at once, saved with the
    // settings as any edit of these fields.
    host_edit_->setText(ip);
    // A negative universe means that the node gave none to use, and the field keeps its value. A
    // changed value reaches the mapping through valueChanged and _sync_universe().
    if (universe >= 0)
        universe_spin_->setValue(universe);
    // setText() does not emit editingFinished, so the new address would otherwise wait for the
    // next send. The port stays as it is.
    _take_address();
    hub_->log(
        QStringLiteral("Art-Net: выбран узел %1, universe %2").arg(ip).arg(universe_spin_->value()),
        QStringLiteral("info"));
}

// While a series runs, the table and the finder are locked and remote commands are blocked, so
// that they don't change the light under it. The buttons are not disabled here, so a blackout
// stays within reach.
void PageArtNet::set_series_running(bool running) {
    table_->setEnabled(!running);
    finder_->setEnabled(!running);
    remote_lighting_->set_blocked(running);
}

void PageArtNet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing and hiding make the same call without an argument: the panel has to find out for
    // itself which of the two it was.
    discovery_->page_shown_or_hidden();
}

void PageArtNet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    discovery_->page_shown_or_hidden();
}

}  // namespace tavrelo
