#include "tavrelo/ui/pages/page_artnet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include "artnet/level.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

using artnet_out::CommandChannel;

constexpr int kStreamTickMs = 25;
constexpr int kFinderTickMs = 30;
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

const char kRemoteMode[] = "управление с сервера";
const char kLocalMode[] = "локальный тест";
const char kStreamFlow[] = "поток 40 Гц в фоне";
const char kManualFlow[] = "только ручные отправки";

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
struct Slot {
    std::int64_t universe;
    std::int64_t slot;
};
std::optional<Slot> slot_of(const config::Json& entry) {
    const std::int64_t universe = entry_integer(entry, "universe");
    const std::int64_t address = entry_integer(entry, "address");
    if (universe < 0 || universe > kMaxUniverse || address < kFirstAddress || address > kLastAddress)
        return std::nullopt;
    return Slot{universe, address - 1};
}

// The numeric IPv4 address of `host`, resolved once here rather than by
// every 25 ms send; the name itself when it does not resolve, so that the
// next send fails and says so.
std::string resolve_once(const std::string& host) {
    in_addr numeric{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1)
        return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return host;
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

QSpinBox* spin_box(int lo, int hi, std::int64_t value, QWidget* parent, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(lo, hi);
    box->setValue(static_cast<int>(std::clamp<std::int64_t>(value, lo, hi)));
    return box;
}

}  // namespace

PageArtNet::PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent)
    : QWidget(parent), hub_(hub), cfg_(cfg) {
    setObjectName(QStringLiteral("page_artnet"));
    sender_ = std::make_unique<ArtNetSender>(
        resolve_once(config::get_string(cfg_, "artnet", "host")),
        config::get_int(cfg_, "artnet", "port"));
    levels_.assign(_mapping().size(), 0.0);

    auto* layout = new QVBoxLayout(this);
    QGroupBox* network = _build_network();
    QGroupBox* mode = _build_mode();
    layout->addLayout(_row({network, mode}));
    layout->addWidget(_build_channels());
    layout->addWidget(_build_buttons());
    layout->addWidget(_build_finder());
    layout->addStretch(1);

    stream_timer_ = new QTimer(this);
    stream_timer_->setTimerType(Qt::PreciseTimer);
    stream_timer_->setInterval(kStreamTickMs);
    finder_timer_ = new QTimer(this);
    finder_timer_->setInterval(kFinderTickMs);
    _connect_signals();
    stream_timer_->start();
    finder_timer_->start();
    _announce();
    // Once the window around the screen is built, so that the daily log
    // hears it too.
    QTimer::singleShot(0, this, &PageArtNet::_report_unsendable);
}

void PageArtNet::_report_unsendable() {
    const config::Json& mapping = _mapping();
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (slot_of(mapping[i]))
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

PageArtNet::~PageArtNet() = default;

// --- building ------------------------------------------------------------

QGroupBox* PageArtNet::_build_network() {
    auto* group = new QGroupBox(QStringLiteral("Сеть"), this);
    auto* form = new QFormLayout(group);
    host_edit_ = new QLineEdit(qs(config::get_string(cfg_, "artnet", "host")), group);
    host_edit_->setObjectName(QStringLiteral("node_host"));
    form->addRow(plain_label(QStringLiteral("Адрес узла")), host_edit_);
    port_spin_ = spin_box(1, kMaxPort, config::get_int(cfg_, "artnet", "port"), group,
                          QStringLiteral("node_port"));
    universe_spin_ = spin_box(0, kMaxUniverse, config::get_int(cfg_, "artnet", "universe"), group,
                              QStringLiteral("universe"));
    form->addRow(plain_label(QStringLiteral("Порт / Universe")), _row({port_spin_, universe_spin_}));
    auto* test = new QPushButton(QStringLiteral("Тест связи"), group);
    test->setObjectName(QStringLiteral("test"));
    test_label_ = plain_label(group);
    test_label_->setObjectName(QStringLiteral("test_result"));
    test_label_->setWordWrap(true);
    form->addRow(_row({test, test_label_}));
    connect(test, &QPushButton::clicked, this, &PageArtNet::_test);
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
    channel_grid_ = new QGridLayout(group);
    _build_rows();
    return group;
}

void PageArtNet::_build_rows() {
    QWidget* parent = channel_grid_->parentWidget();
    const config::Json& mapping = _mapping();
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        const config::Json& entry = mapping[i];
        const QString index = QString::number(i);
        Row row;
        row.universe =
            plain_label(QStringLiteral("U%1.").arg(static_cast<qlonglong>(entry_integer(entry, "universe"))),
                       parent);
        const std::string name =
            entry.is_object() && entry.contains("name") && entry["name"].is_string()
                ? entry["name"].get<std::string>()
                : std::string();
        row.name = new QLineEdit(qs(name), parent);
        row.name->setObjectName(QStringLiteral("channel_%1_name").arg(index));
        row.address = spin_box(kFirstAddress, kLastAddress, entry_integer(entry, "address"), parent,
                               QStringLiteral("channel_%1_address").arg(index));
        row.slider = new QSlider(Qt::Horizontal, parent);
        row.slider->setObjectName(QStringLiteral("channel_%1_slider").arg(index));
        row.slider->setRange(0, kMaxLevel);
        row.slider->setValue(artnet_out::slider_position(levels_[i]));
        row.percent = plain_label(percent_text(levels_[i]), parent);
        row.percent->setObjectName(QStringLiteral("channel_%1_percent").arg(index));
        row.percent->setMinimumWidth(kPercentMinWidth);
        if (!slot_of(entry)) {
            // Its spin box can only show the nearest bound: the row says
            // plainly that nothing of it goes out.
            row.universe->setText(row.universe->text() + QStringLiteral(" не отправляется"));
            row.universe->setStyleSheet(QStringLiteral("color: #c0392b;"));
            row.address->setEnabled(false);
            row.slider->setEnabled(false);
        }
        const int r = static_cast<int>(i);
        channel_grid_->addWidget(row.universe, r, 0);
        channel_grid_->addWidget(row.name, r, 1);
        channel_grid_->addWidget(row.address, r, 2);
        channel_grid_->addWidget(row.slider, r, 3);
        channel_grid_->addWidget(row.percent, r, 4);
        connect(row.slider, &QSlider::valueChanged, this,
                [this, i](int position) { _level_changed(i, position); });
        connect(row.address, &QSpinBox::valueChanged, this, [this, i](int address) {
            config::Json& entries = _mapping();
            if (i < entries.size() && entries[i].is_object())
                entries[i]["address"] = address;
        });
        rows_.push_back(row);
    }
}

void PageArtNet::_clear_rows() {
    for (const Row& row : rows_) {
        for (QWidget* widget : std::initializer_list<QWidget*>{row.universe, row.name, row.address,
                                                               row.slider, row.percent})
            delete widget;
    }
    rows_.clear();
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
    connect(stream_timer_, &QTimer::timeout, this, &PageArtNet::_tick);
    connect(finder_timer_, &QTimer::timeout, this, &PageArtNet::_dmx_tick);
    connect(stream_box_, &QCheckBox::toggled, this, &PageArtNet::_announce);
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, &PageArtNet::_mode_changed);
    connect(universe_spin_, &QSpinBox::valueChanged, this, &PageArtNet::_sync_universe);
    connect(hub_, &AppState::blackoutRequested, this, &PageArtNet::_blackout);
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

void PageArtNet::_show_levels() {
    for (std::size_t i = 0; i < rows_.size() && i < levels_.size(); ++i) {
        const QSignalBlocker quiet(rows_[i].slider);  // a change of the screen's own
        rows_[i].slider->setValue(artnet_out::slider_position(levels_[i]));
        rows_[i].percent->setText(percent_text(levels_[i]));
    }
}

void PageArtNet::_show_packets() {
    packets_label_->setText(
        QStringLiteral("пакетов: %1").arg(static_cast<qulonglong>(sender_->sent())));
}

void PageArtNet::_announce() {
    const bool running = stream_box_->isChecked();
    Record record = Record::object();
    record["running"] = running;
    record["mode"] = _mode_text().toStdString();
    record["packets"] = sender_->sent();
    record["flow"] = running ? kStreamFlow : kManualFlow;
    record["hz"] = running ? _stream_hz_value() : Record(0);
    hub_->set_artnet(record);
}

Record PageArtNet::artnet_snapshot() const {
    const bool running = stream_box_->isChecked();
    Record snap = Record::object();
    snap["host"] = host_edit_->text().trimmed().toStdString();
    snap["universe"] = universe_spin_->value();
    snap["stream"] = running;
    snap["hz"] = running ? _stream_hz_value() : Record(0);
    snap["packets"] = sender_->sent();
    snap["mode"] = _mode_text().toStdString();
    return snap;
}

// --- sending ---------------------------------------------------------------

void PageArtNet::_take_address() {
    const QString host = host_edit_->text().trimmed();
    sender_->host = resolve_once(host.isEmpty() ? ArtNetSender::BROADCAST_HOST : host.toStdString());
    sender_->port = port_spin_->value();
}

bool PageArtNet::_try_send(const std::function<void()>& send, bool always_report) {
    try {
        send();
        return true;
    } catch (...) {
        // Any failure, not only the network's: no send may end the agent.
        ++send_failures_;
        last_send_failure_ = current_failure_text();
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
    return false;
}

bool PageArtNet::_finder_lit() const {
    return std::any_of(finder_.begin(), finder_.end(), [](std::int64_t v) { return v != 0; });
}

// One packet per universe of the sendable entries; on the finder's universe,
// while the finder holds light, the finder's frame with the mapped levels
// over it, or the stream would wipe out what the finder shows 40 times a
// second.
void PageArtNet::_send_levels(const std::vector<double>& levels) {
    const config::Json& mapping = _mapping();
    const std::int64_t finder_universe = finder_universe_->value();
    const bool overlay = _finder_lit();
    config::Json sendable = config::Json::array();
    std::vector<double> sendable_levels;
    std::optional<std::array<std::int64_t, kFinderCells>> frame;
    for (std::size_t i = 0; i < mapping.size() && i < levels.size(); ++i) {
        const auto slot = slot_of(mapping[i]);
        if (!slot)
            continue;
        if (overlay && slot->universe == finder_universe) {
            if (!frame)
                frame = finder_;
            (*frame)[static_cast<std::size_t>(slot->slot)] = artnet::level_to_dmx8(levels[i]);
            continue;
        }
        sendable.push_back({{"universe", slot->universe}, {"address", slot->slot}});
        sendable_levels.push_back(levels[i]);
    }
    if (frame)
        sender_->send_raw(finder_universe, std::span<const std::int64_t>(*frame));
    if (!sendable.empty())
        sender_->send_levels(sendable, sendable_levels);
}

void PageArtNet::_send_current() {
    _take_address();
    _try_send([this] { _send_levels(levels_); });
    _show_packets();
    _announce();
}

void PageArtNet::_tick() {
    if (!stream_box_->isChecked())
        return;
    if (fader_) {
        if (!fader_->tick_due())
            return;
        const std::vector<double> now = fader_->current();
        std::copy(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(now.size(), levels_.size())),
                  levels_.begin());
        _show_levels();
        _try_send([this] { _send_levels(levels_); });
        if (fader_->done())
            fader_.reset();
    } else {
        _try_send([this] { _send_levels(levels_); });
    }
    _show_packets();
}

void PageArtNet::_dmx_tick() {
    if (!finder_dirty_)
        return;
    finder_dirty_ = false;
    _try_send([this] {
        sender_->send_raw(finder_universe_->value(), std::span<const std::int64_t>(finder_));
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
    if (row >= levels_.size())
        return;
    levels_[row] = static_cast<double>(position) / kMaxLevel;
    rows_[row].percent->setText(percent_text(levels_[row]));
    if (fader_) {
        fader_->retarget(levels_, kRetargetSeconds);
        return;
    }
    _send_current();
}

void PageArtNet::_sync_universe(int universe) {
    config::Json& mapping = _mapping();
    for (config::Json& entry : mapping) {
        if (entry.is_object())
            entry["universe"] = universe;
    }
}

void PageArtNet::_mode_changed(int) {
    _announce();
    hub_->log(QStringLiteral("режим Art-Net: ") + _mode_text(), QStringLiteral("info"));
}

void PageArtNet::_fade() {
    fader_ = std::make_unique<Fader>(std::vector<double>(levels_.size(), 0.0), levels_,
                                     kDemoFadeSeconds, _stream_hz(), clock_);
    hub_->log(QStringLiteral("фейд 3 с к уровням слайдеров"), QStringLiteral("ok"));
}

void PageArtNet::_blackout() {
    fader_.reset();
    std::fill(levels_.begin(), levels_.end(), 0.0);
    _show_levels();
    // Dark is the one thing a blackout must deliver: every failure says so,
    // and the finder's frame goes dark too.
    const bool finder_was_lit = _finder_lit();
    if (finder_was_lit) {
        _fill_finder(0);
        finder_dirty_ = false;
    }
    _try_send([this] { _send_levels(levels_); }, true);
    if (finder_was_lit) {
        _try_send(
            [this] {
                sender_->send_raw(finder_universe_->value(),
                                  std::span<const std::int64_t>(finder_));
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
    const bool sent =
        _try_send([&] { packet = sender_->send_test(universe_spin_->value()); });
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
            .arg(outside_text(sender_->host))
            .arg(static_cast<qlonglong>(sender_->port))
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
        fader_ = std::make_unique<Fader>(levels_, target, check.command->duration_s, _stream_hz(),
                                         clock_);
        hub_->log(QStringLiteral("с сервера: fade %1 кан. за %2 с")
                      .arg(static_cast<qulonglong>(channels.size()))
                      .arg(qs(json::dump_one_line(config::Json(check.command->duration_s)))),
                  QStringLiteral("cmd"));
        if (!stream_box_->isChecked())
            return {RemoteOutcome::Kind::Waiting,
                    QStringLiteral("ждёт: фейд идёт только с потоком 40 Гц, а поток выключен")};
        return sent();
    }
    _set_levels(target);
    hub_->log(QStringLiteral("с сервера: set_levels ") + qs(json::dump_one_line(given)),
              QStringLiteral("cmd"));
    return sent();
}

void PageArtNet::_adopt_mapping(const std::vector<CommandChannel>& channels, bool keep_levels) {
    // A fade over the new mapping starts where each light already is: its
    // previous level for the same universe and address, dark for a new one.
    std::map<std::pair<std::int64_t, std::int64_t>, double> before;
    const config::Json& old = _mapping();
    for (std::size_t i = 0; i < old.size() && i < levels_.size(); ++i)
        before.emplace(std::pair(entry_integer(old[i], "universe"), entry_integer(old[i], "address")),
                       levels_[i]);
    fader_.reset();
    _clear_rows();
    mapping_ = config::Json::array();
    levels_.clear();
    for (const CommandChannel& channel : channels) {
        const std::string name = channel.name.empty()
                                     ? "U" + std::to_string(channel.universe) + "." +
                                           std::to_string(channel.address)
                                     : channel.name;
        mapping_.push_back(
            {{"name", name}, {"universe", channel.universe}, {"address", channel.address}});
        const auto previous = before.find({channel.universe, channel.address});
        levels_.push_back(keep_levels ? (previous == before.end() ? 0.0 : previous->second)
                                      : artnet::clamp_level(channel.level));
    }
    own_mapping_ = true;
    _build_rows();
}

void PageArtNet::_set_levels(std::vector<double> levels) {
    fader_.reset();
    levels_.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels_[i] = artnet::clamp_level(levels[i]);
    _show_levels();
    _send_current();
}

}  // namespace tavrelo
