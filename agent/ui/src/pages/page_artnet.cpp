#include "tavrelo/ui/pages/page_artnet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include "artnet/constants.hpp"
#include "artnet/level.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/node_list.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

using artnet_out::CommandChannel;

constexpr std::chrono::milliseconds kStreamPeriod(25);
constexpr int kFinderTickMs = 30;
// Rows, sliders and the packet count follow the stream at a screen's pace,
// not per packet or per command.
constexpr int kViewTickMs = 50;
// A host name is looked up again now and then, for a node that moved.
constexpr std::chrono::seconds kLookupAgain(60);
// In a burst of remote level commands, one full journal line this often.
constexpr std::chrono::seconds kCommandLineEvery(10);
constexpr double kRetargetSeconds = 0.2;
constexpr double kDemoFadeSeconds = 3.0;
constexpr int kPercentMinWidth = 38;
constexpr int kFinderColumns = 32;
constexpr int kFinderSpacing = 2;
constexpr QSize kFinderSlider(20, 96);
constexpr int kFinderMaxHeight = 300;
constexpr int kMaxLevel = 255;
constexpr int kMaxPort = 65535;
constexpr int kMaxUniverse = artnet_out::kMaxUniverse;
constexpr int kFirstAddress = artnet_out::kFirstAddress;
constexpr int kLastAddress = artnet_out::kLastAddress;
constexpr std::int64_t kHalf = 128;
// The node list's ages and the end of a quiet conflict need no more.
constexpr int kDiscoveryTickMs = 1000;
// Coming back to the page: the rows and finder sliders shown at once (the
// top of the page), and how many widgets more each turn of the event loop
// shows after that (some 25 ms of work here).
constexpr std::size_t kRowsShownAtOnce = 24;
constexpr std::size_t kFinderShownAtOnce = 64;
constexpr std::size_t kWidgetsPerRow = 5;
constexpr std::size_t kWidgetsRevealedPerTurn = 320;

const char kRemoteMode[] = "управление с сервера";
const char kLocalMode[] = "локальный тест";
const char kStreamFlow[] = "поток 40 Гц в фоне";
const char kManualFlow[] = "только ручные отправки";
const char kFadeWaitsText[] = "ждёт: фейд идёт только с потоком 40 Гц, а поток выключен";

QString percent_text(double level) {
    return QStringLiteral("%1%").arg(static_cast<qlonglong>(artnet_out::percent_of(level)));
}

// A mapping entry's member as text: a string as it is, anything else as
// JSON, `missing` when it is not there.
std::string entry_text(const config::Json& entry, const char* key, const char* missing) {
    if (!entry.is_object() || !entry.contains(key))
        return missing;
    const config::Json& value = entry.at(key);
    return value.is_string() ? value.get<std::string>() : json::dump_one_line(value);
}

std::int64_t entry_integer(const config::Json& entry, const char* key) {
    if (!entry.is_object() || !entry.contains(key))
        return -1;
    return artnet_out::whole_number(entry.at(key)).value_or(-1);
}

// The DMX slot of a mapping entry, none when the entry cannot be sent:
// addresses are one-based channels 1..512, universes 0..32767.
StreamSlot slot_of(const config::Json& entry) {
    const std::int64_t universe = entry_integer(entry, "universe");
    const std::int64_t address = entry_integer(entry, "address");
    if (universe < 0 || universe > kMaxUniverse || address < kFirstAddress || address > kLastAddress)
        return {};
    return {universe, address - 1};
}

bool numeric_ipv4(const std::string& host) {
    in_addr numeric{};
    return ::inet_pton(AF_INET, host.c_str(), &numeric) == 1;
}

// Digits and dots only, yet no IPv4 address ("256.1.1.1", "10.1"): a typo,
// never a host name, since no top-level domain is all digits.
bool broken_ipv4(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos &&
           !numeric_ipv4(host);
}

// The system's lookup: it may take a DNS server's whole time-out, so it is
// only ever called on a worker.
std::string system_lookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (failure != 0 || found == nullptr)
        throw std::runtime_error(failure != 0 ? ::gai_strerror(failure) : "no IPv4 address");
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

// The message of the exception being handled.
QString current_failure_text() {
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
    return port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : artnet::DEFAULT_PORT;
}

// The nodes as the service sees them: address and names, by address.
Record nodes_record(const std::vector<DiscoveredNode>& nodes) {
    Record list = Record::array();
    for (const DiscoveredNode& node : nodes) {
        Record entry = Record::object();
        entry["ip"] = node.ip;
        entry["short_name"] = node.reply.short_name;
        entry["long_name"] = node.reply.long_name;
        list.push_back(std::move(entry));
    }
    return list;
}

// What the agent calls itself in its ArtPollReply: the product and the
// site's pairing code, so that a console's node list tells sites apart.
std::pair<std::string, std::string> artnet_identity(const config::Json& cfg) {
    const std::string code = config::get_string(cfg, "service", "pairing");
    const std::string product = config::APP_NAME;
    return {code.empty() ? product : "Vadozu " + code,
            product + " " + config::APP_VERSION + (code.empty() ? "" : " " + code)};
}

QSpinBox* spin_box(int lo, int hi, std::int64_t value, QWidget* parent, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(lo, hi);
    box->setValue(static_cast<int>(std::clamp<std::int64_t>(value, lo, hi)));
    return box;
}

}  // namespace

PageArtNet::PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent, StreamPacing pacing)
    : QWidget(parent), hub_(hub), cfg_(cfg), resolver_(system_lookup) {
    setObjectName(QStringLiteral("page_artnet"));
    // Nowhere to send until the node address is taken below: a host name
    // is looked up on a worker first.
    stream_ = std::make_unique<Stream>(
        std::make_unique<ArtNetSender>(std::string(), config::get_int(cfg_, "artnet", "port")));
    stream_->set_mapping(_slots(), std::vector<double>(_mapping().size(), 0.0));
    remote_lighting_ = std::make_unique<artnet_out::RemoteLighting>(
        *stream_, [this](artnet_out::RemoteNotice notice) {
            QMetaObject::invokeMethod(
                this, [this, notice = std::move(notice)] { _remote_done(notice); },
                Qt::QueuedConnection);
        });
    watch_ = new ArtNetWatch(hub_, this);
    connect(watch_, &ArtNetWatch::nodesChanged, this, [this] {
        _show_nodes();
        _announce();
    });
    connect(watch_, &ArtNetWatch::conflictsChanged, this, &PageArtNet::_announce);

    auto* layout = new QVBoxLayout(this);
    QGroupBox* network = _build_network();
    QGroupBox* mode = _build_mode();
    layout->addLayout(_row({network, mode}));
    layout->addWidget(_build_channels());
    layout->addWidget(_build_buttons());
    layout->addWidget(_build_finder());
    layout->addStretch(1);

    finder_timer_ = new QTimer(this);
    finder_timer_->setInterval(kFinderTickMs);
    view_timer_ = new QTimer(this);
    reveal_timer_ = new QTimer(this);
    reveal_timer_->setInterval(0);
    view_timer_->setInterval(kViewTickMs);
    summary_timer_ = new QTimer(this);
    summary_timer_->setSingleShot(true);
    discovery_timer_ = new QTimer(this);
    discovery_timer_->setInterval(kDiscoveryTickMs);
    _connect_signals();
    finder_timer_->start();
    view_timer_->start();
    discovery_timer_->start();
    _take_address();
    _announce();
    // Once the window around the screen is built, so that the daily log
    // hears it too. The stream starts with the event loop, as a timer
    // would: a window that is built and dropped at once sends nothing.
    QTimer::singleShot(0, this, [this, pacing] {
        _report_unsendable();
        if (!listen_asked_)
            _listen(listen_port());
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

void PageArtNet::_report_unsendable() {
    const config::Json& mapping = _mapping();
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (slot_of(mapping[i]).sendable())
            continue;
        const config::Json& entry = mapping[i];
        hub_->log(QStringLiteral("канал %1 «%2» (universe %3, адрес %4) вне диапазона "
                                 "(universe 0–32767, адрес 1–512) — не отправляется")
                      .arg(static_cast<qulonglong>(i + 1))
                      .arg(qs(entry_text(entry, "name", "")),
                           qs(entry_text(entry, "universe", "?")),
                           qs(entry_text(entry, "address", "?"))),
                  QStringLiteral("bad"));
    }
}

// The stream's thread ends first: nothing of it may reach a page being
// taken apart.
PageArtNet::~PageArtNet() {
    delete watch_;  // its listener asks the stream for its port
    watch_ = nullptr;
    stream_.reset();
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

    find_button_ = new QPushButton(QStringLiteral("Найти узлы"), group);
    find_button_->setObjectName(QStringLiteral("find_nodes"));
    form->addRow(find_button_);
    // Shown once the operator has asked for it: until then the group looks
    // as it always has.
    nodes_view_ = new NodeList(group);
    nodes_view_->hide();
    form->addRow(nodes_view_);
    return group;
}

QGroupBox* PageArtNet::_build_mode() {
    auto* group = new QGroupBox(QStringLiteral("Режим"), this);
    auto* form = new QFormLayout(group);
    mode_combo_ = new QComboBox(group);
    mode_combo_->setObjectName(QStringLiteral("mode"));
    mode_combo_->addItems({QString::fromUtf8(kLocalMode), QString::fromUtf8(kRemoteMode)});
    stream_box_ = new QCheckBox(QString::fromUtf8(kStreamFlow), group);
    stream_box_->setObjectName(QStringLiteral("stream"));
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
    // The rows sit in the group itself. A scroll area around them would
    // keep a 512-channel table small, but with a screen reader reading the
    // window, Qt 6.4's accessibility bridge crashed in its cache
    // (QAccessibleCache::idForObject) in 5 runs of 7; without it, 0 of 6.
    channel_grid_ = new QGridLayout(group);
    _fit_rows();
    return group;
}

PageArtNet::Row PageArtNet::_make_row(std::size_t index) {
    QWidget* parent = channel_grid_->parentWidget();
    Row row;
    row.universe = plain_label(parent);
    row.name = new QLineEdit(parent);
    row.address = spin_box(kFirstAddress, kLastAddress, kFirstAddress, parent, QString());
    row.slider = new QSlider(Qt::Horizontal, parent);
    row.slider->setRange(0, kMaxLevel);
    row.percent = plain_label(parent);
    row.percent->setMinimumWidth(kPercentMinWidth);
    const int r = static_cast<int>(index);
    channel_grid_->addWidget(row.universe, r, 0);
    channel_grid_->addWidget(row.name, r, 1);
    channel_grid_->addWidget(row.address, r, 2);
    channel_grid_->addWidget(row.slider, r, 3);
    channel_grid_->addWidget(row.percent, r, 4);
    connect(row.slider, &QSlider::valueChanged, this,
            [this, index](int position) { _level_changed(index, position); });
    connect(row.address, &QSpinBox::valueChanged, this, [this, index](int address) {
        config::Json& entries = _mapping();
        if (index < entries.size() && entries[index].is_object()) {
            entries[index]["address"] = address;
            stream_->set_slots(_slots());
        }
    });
    return row;
}

void PageArtNet::_fill_row(std::size_t index, const config::Json& entry, double level) {
    Row& row = rows_[index];
    const QString prefix = QStringLiteral("channel_%1_").arg(static_cast<qulonglong>(index));
    row.name->setObjectName(prefix + QStringLiteral("name"));
    row.address->setObjectName(prefix + QStringLiteral("address"));
    row.slider->setObjectName(prefix + QStringLiteral("slider"));
    row.percent->setObjectName(prefix + QStringLiteral("percent"));
    const bool sendable = slot_of(entry).sendable();
    QString universe =
        QStringLiteral("U%1.").arg(static_cast<qlonglong>(entry_integer(entry, "universe")));
    if (!sendable) {
        // Its spin box can only show the nearest bound: the row says
        // plainly that nothing of it goes out.
        universe += QStringLiteral(" не отправляется");
    }
    row.universe->setText(universe);
    if (row.marked != !sendable) {
        row.marked = !sendable;
        row.universe->setStyleSheet(row.marked ? QStringLiteral("color: #c0392b;") : QString());
    }
    const std::string name =
        entry.is_object() && entry.contains("name") && entry["name"].is_string()
            ? entry["name"].get<std::string>()
            : std::string();
    row.name->setText(qs(name));
    {
        const QSignalBlocker quiet_address(row.address);  // the screen's own changes
        const QSignalBlocker quiet_slider(row.slider);
        row.address->setValue(static_cast<int>(std::clamp<std::int64_t>(
            entry_integer(entry, "address"), kFirstAddress, kLastAddress)));
        row.slider->setValue(artnet_out::slider_position(level));
    }
    row.address->setEnabled(sendable);
    row.slider->setEnabled(sendable);
    row.percent->setText(percent_text(level));
    _set_row_visible(row, true);
}

void PageArtNet::_set_row_visible(Row& row, bool visible) {
    for (QWidget* widget : {static_cast<QWidget*>(row.universe), static_cast<QWidget*>(row.name),
                            static_cast<QWidget*>(row.address), static_cast<QWidget*>(row.slider),
                            static_cast<QWidget*>(row.percent)})
        widget->setVisible(visible);
}

// A row beyond the mapping: out of sight and out of reach by name.
void PageArtNet::_hide_row(Row& row) {
    _set_row_visible(row, false);
    for (QWidget* widget : {static_cast<QWidget*>(row.universe), static_cast<QWidget*>(row.name),
                            static_cast<QWidget*>(row.address), static_cast<QWidget*>(row.slider),
                            static_cast<QWidget*>(row.percent)})
        widget->setObjectName(QString());
}

void PageArtNet::_fit_rows() {
    const config::Json& mapping = _mapping();
    const std::vector<double> levels = stream_->levels();
    // Rows made inside a shown window are each shown, laid out and painted
    // one by one; with their container out of sight while they are made,
    // all of that happens once, when it comes back. Rows that are only
    // refilled are left in sight: hiding and showing 512 rows again cost
    // 25 ms here and a relayout of every row after it, for a refill of
    // 3-12 ms in place (a service alternating two mappings).
    QWidget* container = channel_grid_->parentWidget();
    const bool shown = container->isVisible() && rows_.size() < mapping.size();
    if (shown)
        container->hide();
    // A row shown while the grid is in sight lays the whole grid out at
    // once (4 s for 512 rows shown one by one); with the grid off
    // meanwhile, one layout pass follows the refill.
    channel_grid_->setEnabled(false);
    while (rows_.size() < mapping.size())
        rows_.push_back(_make_row(rows_.size()));
    for (std::size_t i = 0; i < mapping.size(); ++i)
        _fill_row(i, mapping[i], i < levels.size() ? levels[i] : 0.0);
    for (std::size_t i = mapping.size(); i < rows_shown_ && i < rows_.size(); ++i)
        _hide_row(rows_[i]);
    channel_grid_->setEnabled(true);
    channel_grid_->invalidate();
    if (shown)
        container->show();
    rows_shown_ = mapping.size();
    rows_stale_ = false;
    shown_version_ = stream_->version();
    rows_revealed_ = rows_shown_;
    if (reveal_timer_ && !isVisible())
        _defer_rows();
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

QGroupBox* PageArtNet::_build_finder() {
    auto* group = new QGroupBox(
        QStringLiteral("Поиск светильников — все 512 каналов (только тест, ничего не сохраняется)"),
        this);
    auto* column = new QVBoxLayout(group);
    finder_universe_ = spin_box(0, kMaxUniverse, config::get_int(cfg_, "artnet", "universe"),
                                group, QStringLiteral("finder_universe"));
    auto* full = new QPushButton(QStringLiteral("Залить всё 100%"), group);
    full->setObjectName(QStringLiteral("finder_full"));
    auto* half = new QPushButton(QStringLiteral("Все на 50%"), group);
    half->setObjectName(QStringLiteral("finder_half"));
    auto* zero = new QPushButton(QStringLiteral("Всё в 0"), group);
    zero->setObjectName(QStringLiteral("finder_zero"));
    QHBoxLayout* top = _row({plain_label(QStringLiteral("Юниверс:"), group), finder_universe_, full,
                             half, zero});
    top->addStretch(1);
    column->addLayout(top);
    auto* hint = plain_label(
        QStringLiteral("Двигайте любой слайдер — светильник, который изменился, сидит на этом "
                       "канале. Отправляется только при изменении; на мапинг каналов выше не "
                       "влияет."),
        group);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* scroll = new QScrollArea(group);
    scroll->setMaximumHeight(kFinderMaxHeight);
    scroll->setWidgetResizable(true);
    auto* cells = new QWidget(scroll);
    auto* grid = new QGridLayout(cells);
    grid->setSpacing(kFinderSpacing);
    finder_sliders_.reserve(kFinderCells);
    for (int k = 0; k < kFinderCells; ++k) {
        auto* cell = new QVBoxLayout;
        auto* label = plain_label(QString::number(k + 1), cells);
        label->setAlignment(Qt::AlignCenter);
        auto* slider = new QSlider(Qt::Vertical, cells);
        slider->setObjectName(QStringLiteral("finder_%1").arg(k));
        slider->setRange(0, kMaxLevel);
        slider->setFixedSize(kFinderSlider);
        cell->addWidget(label);
        cell->addWidget(slider);
        grid->addLayout(cell, k / kFinderColumns, k % kFinderColumns);
        connect(slider, &QSlider::valueChanged, this, [this, k](int value) {
            finder_[static_cast<std::size_t>(k)] = value;
            finder_dirty_ = true;
        });
        finder_sliders_.push_back(slider);
    }
    scroll->setWidget(cells);
    column->addWidget(scroll);
    connect(full, &QPushButton::clicked, this, [this] { _fill_finder(kMaxLevel); });
    connect(half, &QPushButton::clicked, this, [this] { _fill_finder(kHalf); });
    connect(zero, &QPushButton::clicked, this, [this] { _fill_finder(0); });
    return group;
}

void PageArtNet::_connect_signals() {
    connect(finder_timer_, &QTimer::timeout, this, &PageArtNet::_dmx_tick);
    connect(view_timer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            _refresh_view();
    });
    connect(summary_timer_, &QTimer::timeout, this, &PageArtNet::_journal_summary);
    connect(reveal_timer_, &QTimer::timeout, this, &PageArtNet::_reveal_some);
    // The stream and remote commands go where the operator last said, not
    // only from the next send by hand.
    connect(host_edit_, &QLineEdit::editingFinished, this, &PageArtNet::_take_address);
    connect(port_spin_, &QSpinBox::editingFinished, this, &PageArtNet::_take_address);
    connect(stream_box_, &QCheckBox::toggled, this, [this](bool running) {
        stream_->set_running(running);
        _announce();
    });
    connect(finder_universe_, &QSpinBox::valueChanged, this,
            [this](int universe) { stream_->set_finder(universe, finder_); });
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, &PageArtNet::_mode_changed);
    connect(universe_spin_, &QSpinBox::valueChanged, this, &PageArtNet::_sync_universe);
    connect(hub_, &AppState::blackoutRequested, this, &PageArtNet::_blackout);
    connect(discovery_timer_, &QTimer::timeout, this, &PageArtNet::_discovery_tick);
    connect(find_button_, &QPushButton::clicked, this, &PageArtNet::_find_nodes);
    connect(nodes_view_, &NodeList::nodePicked, this, &PageArtNet::_pick_node);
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
    return const_cast<PageArtNet*>(this)->_mapping();
}

config::Json PageArtNet::_stream_hz_value() const {
    const config::Json& artnet = cfg_.is_object() && cfg_.contains("artnet") ? cfg_["artnet"]
                                                                              : config::Json();
    if (artnet.is_object() && artnet.contains("stream_hz") && artnet["stream_hz"].is_number())
        return artnet["stream_hz"];
    return config::DEFAULTS()["artnet"]["stream_hz"];
}

double PageArtNet::_stream_hz() const {
    return _stream_hz_value().get<double>();
}

bool PageArtNet::_remote_mode() const {
    return mode_combo_->currentIndex() == 1;
}

QString PageArtNet::_mode_text() const {
    return QString::fromUtf8(_remote_mode() ? kRemoteMode : kLocalMode);
}

std::vector<StreamSlot> PageArtNet::_slots() const {
    std::vector<StreamSlot> where;
    for (const config::Json& entry : _mapping())
        where.push_back(slot_of(entry));
    return where;
}

// Only what changed is touched: a slider already in place is left alone.
void PageArtNet::_show_levels(const std::vector<double>& levels) {
    for (std::size_t i = 0; i < rows_shown_ && i < rows_.size() && i < levels.size(); ++i) {
        const int position = artnet_out::slider_position(levels[i]);
        if (rows_[i].slider->value() != position) {
            const QSignalBlocker quiet(rows_[i].slider);  // a change of the screen's own
            rows_[i].slider->setValue(position);
        }
        const QString percent = percent_text(levels[i]);
        if (rows_[i].percent->text() != percent)
            rows_[i].percent->setText(percent);
    }
}

void PageArtNet::_refresh_view() {
    if (rows_stale_) {
        _fit_rows();
    } else {
        const std::uint64_t version = stream_->version();
        if (version != shown_version_) {
            shown_version_ = version;
            _show_levels(stream_->levels());
        }
    }
    _show_packets();
}

void PageArtNet::_show_packets() {
    const std::uint64_t sent = stream_->sent();
    if (sent == shown_packets_)
        return;
    shown_packets_ = sent;
    packets_label_->setText(QStringLiteral("пакетов: %1").arg(static_cast<qulonglong>(sent)));
}

void PageArtNet::_announce() {
    const bool running = stream_box_->isChecked();
    Record record = Record::object();
    record["running"] = running;
    record["mode"] = _mode_text().toStdString();
    record["packets"] = stream_->sent();
    record["flow"] = running ? kStreamFlow : kManualFlow;
    record["hz"] = running ? _stream_hz_value() : Record(0);
    remote_lighting_->set_remote(_remote_mode());
    remote_lighting_->set_stream_hz(_stream_hz());
    // Only when there is something to say: the record stays as it was on a
    // site where nothing answers and nobody else sends.
    if (Record nodes = nodes_record(watch_->nodes()); !nodes.empty())
        record["nodes"] = std::move(nodes);
    if (const auto sources = watch_->conflicts(); !sources.empty())
        record["conflicts"] = sources;
    hub_->set_artnet(record);
}

Record PageArtNet::artnet_snapshot() const {
    const bool running = stream_box_->isChecked();
    Record snap = Record::object();
    snap["host"] = host_edit_->text().trimmed().toStdString();
    snap["universe"] = universe_spin_->value();
    snap["stream"] = running;
    snap["hz"] = running ? _stream_hz_value() : Record(0);
    snap["packets"] = stream_->sent();
    snap["mode"] = _mode_text().toStdString();
    if (Record nodes = nodes_record(watch_->nodes()); !nodes.empty())
        snap["nodes"] = std::move(nodes);
    return snap;
}

// --- sending ---------------------------------------------------------------

// Numeric addresses are taken as they are. A host name is looked up on a
// worker, since a DNS server that does not answer would otherwise stop the
// window for its whole time-out; meanwhile packets keep going to the last
// good address (none at all before the first).
void PageArtNet::_take_address() {
    const QString text = host_edit_->text().trimmed();
    const std::string host = text.isEmpty() ? ArtNetSender::BROADCAST_HOST : text.toStdString();
    const std::int64_t port = port_spin_->value();
    if (numeric_ipv4(host) || broken_ipv4(host)) {
        // A broken address is nowhere: every send fails and says so.
        lookup_ = Lookup{};
        lookup_.name = host;
        stream_->set_destination(broken_ipv4(host) ? std::string() : host, port);
        return;
    }
    if (host != lookup_.name) {
        lookup_ = Lookup{};
        lookup_.name = host;
        _look_up(host);
    } else if (!lookup_.pending && std::chrono::steady_clock::now() - lookup_.at > kLookupAgain) {
        _look_up(host);
    }
    stream_->set_destination(lookup_.address.empty() ? stream_->host() : lookup_.address, port);
}

void PageArtNet::_look_up(const std::string& name) {
    lookup_.pending = true;
    lookup_.at = std::chrono::steady_clock::now();
    run_in_background(
        this, [resolver = resolver_, name] { return resolver(name); },
        [this, name](Outcome<std::string> outcome) {
            if (name != lookup_.name)
                return;  // the field holds another host by now
            lookup_.pending = false;
            if (outcome.ok() && numeric_ipv4(*outcome.value)) {
                lookup_.address = *outcome.value;
                lookup_.reported = false;
                stream_->set_destination(lookup_.address, stream_->port());
                return;
            }
            if (lookup_.reported)
                return;  // said once; the next success clears it
            lookup_.reported = true;
            const QString previous = qs(stream_->host());
            hub_->log(QStringLiteral("Art-Net: имя узла «%1» не найдено (%2) — %3")
                          .arg(outside_text(name), outside_text(outcome.error),
                               previous.isEmpty()
                                   ? QStringLiteral("пакеты не отправляются, пока оно не найдётся")
                                   : QStringLiteral("пакеты идут на прежний адрес ") + previous),
                      QStringLiteral("bad"));
        });
}

// An operator's or the service's send with nowhere to go fails and says
// why, as any other failed send.
void PageArtNet::_check_destination() const {
    if (!stream_->host().empty())
        return;
    if (broken_ipv4(lookup_.name))
        throw std::runtime_error("адрес узла «" + lookup_.name + "» неверен");
    throw std::runtime_error("имя узла «" + lookup_.name +
                             (lookup_.pending ? "» ещё ищется" : "» не найдено"));
}

bool PageArtNet::_try_send(const std::function<void()>& send, bool always_report) {
    try {
        send();
        return true;
    } catch (...) {
        // Any failure, not only the network's: no send may end the agent.
        _note_failure(current_failure_text(), always_report);
    }
    return false;
}

void PageArtNet::_note_failure(const QString& what, bool always_report) {
    ++send_failures_;
    last_send_failure_ = what;
    const bool first = !network_error_;
    if (first) {
        network_error_ = true;
        stream_box_->setChecked(false);  // announces
    }
    if (first || always_report) {
        hub_->log(QStringLiteral("Art-Net: отправка не удалась (%1) — проверьте адрес узла/сеть; "
                                 "поток приостановлен")
                      .arg(last_send_failure_),
                  QStringLiteral("bad"));
    }
}

// A tick of the stream's own thread failed; the stream has stopped itself.
void PageArtNet::_stream_failed(const QString& what) {
    _note_failure(what, false);
    _show_packets();
}

// The finder's cells and sliders follow a stream that went dark.
void PageArtNet::_finder_dark() {
    if (_finder_lit())
        _fill_finder(0);
    finder_dirty_ = false;
}

bool PageArtNet::_finder_lit() const {
    return std::any_of(finder_.begin(), finder_.end(), [](std::int64_t v) { return v != 0; });
}

void PageArtNet::_send_current() {
    _take_address();
    _try_send([this] {
        _check_destination();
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

void PageArtNet::_dmx_tick() {
    if (!finder_dirty_)
        return;
    finder_dirty_ = false;
    stream_->set_finder(finder_universe_->value(), finder_);
    _try_send([this] {
        _check_destination();
        stream_->send_finder();
    });
    _show_packets();
}

void PageArtNet::_fill_finder(int value) {
    finder_.fill(value);
    for (QSlider* slider : finder_sliders_) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    finder_dirty_ = true;
}

// --- operator actions ------------------------------------------------------

void PageArtNet::_level_changed(std::size_t row, int position) {
    if (row >= rows_shown_)
        return;
    const double level = static_cast<double>(position) / kMaxLevel;
    rows_[row].percent->setText(percent_text(level));
    if (stream_->set_level(row, level, kRetargetSeconds))
        _send_current();
}

void PageArtNet::_sync_universe(int universe) {
    config::Json& mapping = _mapping();
    for (config::Json& entry : mapping) {
        if (entry.is_object())
            entry["universe"] = universe;
    }
    stream_->set_slots(_slots());
    // The rows' "U{universe}." labels follow at the view's next refresh.
    rows_stale_ = true;
}

void PageArtNet::_mode_changed(int) {
    _announce();
    hub_->log(QStringLiteral("режим Art-Net: ") + _mode_text(), QStringLiteral("info"));
}

void PageArtNet::_fade() {
    const std::vector<double> levels = stream_->levels();
    stream_->fade(std::vector<double>(levels.size(), 0.0), levels, kDemoFadeSeconds, _stream_hz());
    hub_->log(QStringLiteral("фейд 3 с к уровням слайдеров"), QStringLiteral("ok"));
}

void PageArtNet::_blackout() {
    // Dark is the one thing a blackout must deliver: every failure says so,
    // and the finder's frame goes dark too.
    const bool finder_was_lit = stream_->go_dark();
    _finder_dark();
    _refresh_view();
    _try_send(
        [this] {
            _check_destination();
            stream_->send_now();
        },
        true);
    if (finder_was_lit) {
        _try_send(
            [this] {
                _check_destination();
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
    artnet::Bytes packet;
    const bool sent = _try_send([&] {
        _check_destination();
        packet = stream_->send_test(universe_spin_->value());
    });
    if (!sent) {
        test_label_->setText(QStringLiteral("отправка не удалась — проверьте адрес/сеть"));
        return;
    }
    network_error_ = false;
    _show_packets();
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

// --- remote commands -------------------------------------------------------

RemoteOutcome PageArtNet::_on_remote_command(const Record& command) {
    const QString type = qs(record_text(command, "type"));
    if (!_remote_mode()) {
        hub_->log(QStringLiteral("команда с сервера «%1» игнорирована (режим локального теста)")
                      .arg(type),
                  QStringLiteral("info"));
        return {RemoteOutcome::Kind::Ignored, QStringLiteral("игнорирована (режим локального теста)")};
    }
    const std::uint64_t failures_before = send_failures_;
    // What the service is told when the send of its command failed.
    auto sent = [&]() -> RemoteOutcome {
        if (send_failures_ == failures_before)
            return {};
        return {RemoteOutcome::Kind::Failed,
                QStringLiteral("Art-Net: отправка не удалась (%1)").arg(last_send_failure_)};
    };
    if (type == QStringLiteral("blackout")) {
        _blackout();
        hub_->log(QStringLiteral("с сервера: BLACKOUT"), QStringLiteral("cmd"));
        return sent();
    }
    const artnet_out::LightingCheck check = artnet_out::check_lighting_command(command);
    if (!check.command) {
        hub_->log(QStringLiteral("команда с сервера «%1» отклонена: %2").arg(type, qs(check.reason)),
                  QStringLiteral("bad"));
        return {RemoteOutcome::Kind::Rejected, qs(check.reason)};
    }
    const std::vector<CommandChannel>& channels = check.command->channels;
    if (channels.empty())
        return {};
    const bool fade = type == QStringLiteral("fade");
    const config::Json& mapping = _mapping();
    bool same = mapping.size() == channels.size();
    for (std::size_t i = 0; same && i < channels.size(); ++i) {
        same = entry_integer(mapping[i], "universe") == channels[i].universe &&
               entry_integer(mapping[i], "address") == channels[i].address;
    }
    if (!same)
        _adopt_mapping(channels, fade);

    std::vector<double> target;
    config::Json given = config::Json::array();
    for (const CommandChannel& channel : channels) {
        target.push_back(channel.level);
        given.push_back(channel.level);
    }
    if (fade) {
        stream_->fade(stream_->levels(), target, check.command->duration_s, _stream_hz());
        _journal_command(
            QStringLiteral("с сервера: fade %1 кан. за %2 с")
                .arg(static_cast<qulonglong>(channels.size()))
                .arg(qs(json::dump_one_line(config::Json(check.command->duration_s)))));
        if (!stream_box_->isChecked())
            return {RemoteOutcome::Kind::Waiting, QString::fromUtf8(kFadeWaitsText)};
        return sent();
    }
    _set_levels(target);
    _journal_command(QStringLiteral("с сервера: set_levels ") + qs(json::dump_one_line(given)));
    return sent();
}

// A service driving the lights at 20 Hz would write a line of up to 512
// numbers 20 times a second; the journal keeps one such line every few
// seconds and counts the rest into one line after them.
void PageArtNet::_journal_command(const QString& line) {
    const auto now = std::chrono::steady_clock::now();
    const bool recent = last_command_line_ != std::chrono::steady_clock::time_point{} &&
                        now - last_command_line_ < kCommandLineEvery;
    if (recent) {
        ++unjournaled_commands_;
        if (!summary_timer_->isActive()) {
            summary_timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(
                last_command_line_ + kCommandLineEvery - now));
        }
        return;
    }
    _journal_summary();
    hub_->log(line, QStringLiteral("cmd"));
    last_command_line_ = now;
}

void PageArtNet::_journal_summary() {
    if (unjournaled_commands_ == 0)
        return;
    hub_->log(QStringLiteral("с сервера: ещё команд set_levels/fade без отдельной строки: %1")
                  .arg(unjournaled_commands_),
              QStringLiteral("cmd"));
    unjournaled_commands_ = 0;
    summary_timer_->stop();
}

void PageArtNet::_remote_done(const artnet_out::RemoteNotice& notice) {
    using Kind = artnet_out::RemoteNotice::Kind;
    const QString type = qs(notice.type);
    _take_address();  // for the commands after it, as a send by hand does
    if (notice.type == "blackout") {
        _finder_dark();
        _refresh_view();
        if (notice.kind == Kind::Failed)
            _note_failure(qs(notice.failure), true);
        _show_packets();
        hub_->log(QStringLiteral("BLACKOUT: все каналы погашены (локально)"),
                  QStringLiteral("cmd"));
        _announce();
        hub_->log(QStringLiteral("с сервера: BLACKOUT"), QStringLiteral("cmd"));
    } else if (!notice.command.channels.empty()) {
        const std::vector<CommandChannel>& channels = notice.command.channels;
        if (notice.new_mapping)
            _take_mapping(channels);
        if (notice.type == "fade") {
            _journal_command(
                QStringLiteral("с сервера: fade %1 кан. за %2 с")
                    .arg(static_cast<qulonglong>(channels.size()))
                    .arg(qs(json::dump_one_line(config::Json(notice.command.duration_s)))));
        } else {
            if (notice.kind == Kind::Failed)
                _note_failure(qs(notice.failure), false);
            _show_packets();
            _announce();
            config::Json given = config::Json::array();
            for (const CommandChannel& channel : channels)
                given.push_back(channel.level);
            _journal_command(QStringLiteral("с сервера: set_levels ") +
                             qs(json::dump_one_line(given)));
        }
    }
    if (notice.kind == Kind::Failed) {
        emit remoteReport(
            type, QStringLiteral("Art-Net: отправка не удалась (%1)").arg(last_send_failure_));
    } else if (notice.kind == Kind::Waiting) {
        emit remoteReport(type, QString::fromUtf8(kFadeWaitsText));
    }
}

void PageArtNet::_adopt_mapping(const std::vector<CommandChannel>& channels, bool keep_levels) {
    std::vector<double> levels = artnet_out::adopted_levels(
        stream_->mapped_slots(), stream_->levels(), channels, keep_levels);
    _take_mapping(channels);
    stream_->set_mapping(_slots(), std::move(levels));
}

void PageArtNet::_take_mapping(const std::vector<CommandChannel>& channels) {
    mapping_ = config::Json::array();
    for (const CommandChannel& channel : channels) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
        // "U" + std::to_string(...).
        std::string name = channel.name;
        if (name.empty()) {
            name.append("U").append(std::to_string(channel.universe));
            name.append(".").append(std::to_string(channel.address));
        }
        mapping_.push_back(
            {{"name", name}, {"universe", channel.universe}, {"address", channel.address}});
    }
    own_mapping_ = true;
    // The rows follow at the screen's pace: a service alternating mappings
    // refills them at most that often, and never builds them anew.
    rows_stale_ = true;
}

void PageArtNet::_set_levels(std::vector<double> levels) {
    stream_->set_levels(std::move(levels));
    _send_current();
}

// --- discovery -------------------------------------------------------------

void PageArtNet::_listen(std::uint16_t port) {
    listen_asked_ = true;
    watch_->listen(port);
    if (!watch_->available()) {
        find_button_->setEnabled(false);
        find_button_->setToolTip(QStringLiteral("порт Art-Net занят другой программой"));
        return;
    }
    watch_->listener()->set_own_ports(
        [stream = stream_.get()] { return std::vector<std::uint16_t>{stream->local_port()}; });
    _discovery_tick();
}

void PageArtNet::_find_nodes() {
    if (!watch_->available())
        return;
    discovering_ = true;
    nodes_view_->show();
    const std::vector<std::string> targets = _poll_targets();
    QStringList shown;
    for (const std::string& target : targets)
        shown << qs(target);
    hub_->log(
        targets.empty()
            ? QStringLiteral("Art-Net: поиск узлов — некуда отправить запрос: нет сети с "
                             "широковещательным адресом, адрес узла не задан")
            : QStringLiteral("Art-Net: поиск узлов (%1)").arg(shown.join(QStringLiteral(", "))),
        targets.empty() ? QStringLiteral("bad") : QStringLiteral("info"));
    // At once, whatever was polled before.
    polling_ = isVisible();
    poll_targets_ = targets;
    watch_->listener()->set_polling(polling_, targets);
    _show_nodes();
}

void PageArtNet::_update_polling() {
    if (!watch_->available())
        return;
    // Polls go out only while the operator looks at the tester.
    const bool on = discovering_ && isVisible();
    std::vector<std::string> targets = on ? _poll_targets() : std::vector<std::string>{};
    if (on == polling_ && targets == poll_targets_)
        return;
    polling_ = on;
    poll_targets_ = std::move(targets);
    watch_->listener()->set_polling(polling_, poll_targets_);
}

std::vector<std::string> PageArtNet::_poll_targets() const {
    std::vector<std::string> targets = directed_broadcasts();
    const std::string host = stream_->host();
    if (is_unicast_target(host) && std::find(targets.begin(), targets.end(), host) == targets.end())
        targets.push_back(host);
    return targets;
}

std::vector<std::int64_t> PageArtNet::_watched_universes() const {
    // Another controller on our universes matters while we drive them.
    if (!stream_box_->isChecked() && !_remote_mode())
        return {};
    std::vector<std::int64_t> universes{universe_spin_->value()};
    for (const StreamSlot& slot : _slots()) {
        if (slot.sendable() &&
            std::find(universes.begin(), universes.end(), slot.universe) == universes.end())
            universes.push_back(slot.universe);
    }
    return universes;
}

void PageArtNet::_discovery_tick() {
    watch_->expire();
    if (!watch_->available())
        return;
    const auto [short_name, long_name] = artnet_identity(cfg_);
    watch_->listener()->set_identity(short_name, long_name);
    watch_->listener()->set_watched(_watched_universes());
    _update_polling();
    _show_nodes();
}

void PageArtNet::_show_nodes() {
    if (discovering_ && isVisible())
        nodes_view_->show_nodes(watch_->nodes(), watch_->now());
}

void PageArtNet::_pick_node(const QString& ip, int universe) {
    // As if the operator had typed them: used at once, saved with the
    // settings as any edit of these fields.
    host_edit_->setText(ip);
    if (universe >= 0)
        universe_spin_->setValue(universe);
    _take_address();
    hub_->log(
        QStringLiteral("Art-Net: выбран узел %1, universe %2").arg(ip).arg(universe_spin_->value()),
        QStringLiteral("info"));
}

void PageArtNet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _update_polling();
    _show_nodes();
    if (revealing())
        reveal_timer_->start();
}

void PageArtNet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _update_polling();
    _defer_rows();
}

// --- showing the page in steps ---------------------------------------------

bool PageArtNet::revealing() const {
    return rows_revealed_ < rows_shown_ || finder_revealed_ < finder_sliders_.size();
}

// Hiding what is already out of sight costs next to nothing; only the rows
// and sliders the page showed are hidden, and only they come back.
void PageArtNet::_defer_rows() {
    reveal_timer_->stop();
    const std::size_t rows = std::min(rows_revealed_, rows_shown_);
    for (std::size_t i = kRowsShownAtOnce; i < rows && i < rows_.size(); ++i)
        _set_row_visible(rows_[i], false);
    rows_revealed_ = std::min(rows, kRowsShownAtOnce);
    const std::size_t sliders = std::min(finder_revealed_, finder_sliders_.size());
    for (std::size_t i = kFinderShownAtOnce; i < sliders; ++i)
        finder_sliders_[i]->setVisible(false);
    finder_revealed_ = std::min(sliders, kFinderShownAtOnce);
}

void PageArtNet::_reveal_some() {
    // Each widget shown lays its parent out again at once; with the layouts
    // off meanwhile, the turn ends in one layout pass per grid instead.
    QLayout* finder_grid =
        finder_sliders_.empty() ? nullptr : finder_sliders_[0]->parentWidget()->layout();
    channel_grid_->setEnabled(false);
    if (finder_grid)
        finder_grid->setEnabled(false);
    std::size_t budget = kWidgetsRevealedPerTurn;
    while (rows_revealed_ < rows_shown_ && budget >= kWidgetsPerRow) {
        _set_row_visible(rows_[rows_revealed_++], true);
        budget -= kWidgetsPerRow;
    }
    while (finder_revealed_ < finder_sliders_.size() && budget > 0) {
        finder_sliders_[finder_revealed_++]->setVisible(true);
        --budget;
    }
    channel_grid_->setEnabled(true);
    channel_grid_->invalidate();
    if (finder_grid) {
        finder_grid->setEnabled(true);
        finder_grid->invalidate();
    }
    if (!revealing())
        reveal_timer_->stop();
}

}  // namespace tavrelo
