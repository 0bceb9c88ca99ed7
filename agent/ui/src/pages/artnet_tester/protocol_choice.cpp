/*
 * Switches the stream between Art-Net and sACN and keeps the form, the watch and the saved
 * settings in step with it. The operator's pick enters through _chosen and the saved one through
 * start(); both go through _apply, which first has _ensure_output build the sACN output and falls
 * back to Art-Net if that fails. The combo box and has_output_ together hold the current protocol,
 * which sacn() reports. A timer calls refresh() to renew the source's identity and check the
 * universes.
 */
#include "protocol_choice.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <sacn/cid.hpp>
#include <sacn/packet.hpp>

#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/artnet_watch.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// The source name follows a new pairing code, and a universe 0 is said,
// within this.
constexpr int kRefreshMs = 1000;
// These indexes must match the order in which the constructor adds the items.
constexpr int kArtNetIndex = 0;
constexpr int kSacnIndex = 1;
// Serves both as the saved protocol value and as the name of the sACN section in the settings.
constexpr char kSacnName[] = "sacn";
constexpr char kArtNetName[] = "artnet";

// The sACN port, unless TAVRELO_SACN_LISTEN_PORT names another ("0": the
// system picks one): test processes side by side in one network namespace
// must not share it.
std::uint16_t listen_port() {
    const char* text = std::getenv("TAVRELO_SACN_LISTEN_PORT");
    if (text == nullptr || *text == '\0')
        return sacn::kPort;
    // A number outside 0..65535 falls back to the standard port instead of being cut to 16 bits.
    const long port = std::strtol(text, nullptr, 10);
    return port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : sacn::kPort;
}

// The number at `cfg[section][key]`, or `fallback` when there is none.
long long number_in(const config::Json& cfg, const char* section, const char* key,
                    long long fallback) {
    if (!cfg.is_object() || !cfg.contains(section) || !cfg[section].is_object())
        return fallback;
    const config::Json& part = cfg[section];
    if (!part.contains(key) || !part[key].is_number())
        return fallback;
    return part[key].get<long long>();
}

// "TAVRELO Vadozu {pairing code}": receivers list the site by it.
std::string source_name(const config::Json& cfg) {
    const std::string code = config::get_string(cfg, "service", "pairing");
    // The space is added only with a code, so the name never ends in a blank.
    return std::string(config::APP_NAME) + (code.empty() ? "" : " " + code);
}

}  // namespace

ProtocolChoice::ProtocolChoice(AppState* hub, config::Json& cfg, Stream& stream,
                               ArtNetWatch& watch, QFormLayout* form, QSpinBox* port_spin,
                               Universes driven, QObject* parent)
    : QObject(parent),
      hub_(hub),
      cfg_(cfg),
      stream_(stream),
      watch_(watch),
      form_(form),
      port_spin_(port_spin),
      driven_(std::move(driven)) {
    QWidget* group = form->parentWidget();
    combo_ = new QComboBox(group);
    combo_->setObjectName(QStringLiteral("protocol"));
    combo_->addItems({QStringLiteral("Art-Net"), QStringLiteral("sACN")});
    combo_->setToolTip(QStringLiteral("sACN — ANSI E1.31, порт 5568; пустой адрес узла — "
                                      "групповая рассылка 239.255.x.y по universe"));
    add_form_row(form, QStringLiteral("Протокол"), combo_);
    priority_ = new QSpinBox(group);
    priority_->setObjectName(QStringLiteral("sacn_priority"));
    priority_->setRange(0, sacn::kMaxPriority);
    // Clamped as long long before narrowing, so that a huge number in the file cannot wrap into
    // the range: 900 becomes 200 and -5 becomes 0.
    priority_->setValue(static_cast<int>(std::clamp<long long>(
        number_in(cfg_, kSacnName, "priority", sacn::kDefaultPriority), 0, sacn::kMaxPriority)));
    priority_->setToolTip(QStringLiteral("приёмник берёт источник с наибольшим приоритетом"));
    add_form_row(form, QStringLiteral("Приоритет sACN"), priority_);
    form->setRowVisible(priority_, false);
    // Connected after addItems, because filling an empty combo box moves its index from -1 to 0;
    // connected earlier, that would run _chosen and save the settings before the operator picked
    // anything.
    connect(combo_, &QComboBox::currentIndexChanged, this, &ProtocolChoice::_chosen);
    auto* timer = new QTimer(this);
    timer->setInterval(kRefreshMs);
    connect(timer, &QTimer::timeout, this, &ProtocolChoice::refresh);
    timer->start();
    // editingFinished waits for the whole entry, where valueChanged could save 1, 15 and 150 while
    // 150 is typed.
    connect(priority_, &QSpinBox::editingFinished, this,
            [this] { _priority_changed(priority_->value()); });
}

void ProtocolChoice::start() {
    const bool sacn = config::get_string(cfg_, "artnet", "protocol") == kSacnName;
    // The combo box already stands at Art-Net, so there is nothing to apply and changed() is not
    // emitted.
    if (!sacn)
        return;
    // With signals blocked _chosen does not run, so restoring the choice neither logs it nor
    // rewrites the protocol. If the output then fails, the file still says "sacn" and the next
    // start tries again.
    const QSignalBlocker quiet(combo_);
    combo_->setCurrentIndex(kSacnIndex);
    _apply(true);
}

bool ProtocolChoice::sacn() const {
    // The index alone is not enough: it already shows sACN while _ensure_output is still trying to
    // build the output.
    return combo_->currentIndex() == kSacnIndex && has_output_;
}

const char* ProtocolChoice::record_name() const {
    return sacn() ? kSacnName : kArtNetName;
}

QString ProtocolChoice::destination(std::int64_t universe) const {
    const std::string host = stream_.host();
    const auto port = number_in(cfg_, kSacnName, "port", sacn::kPort);
    // Multicast has a group address for each universe. A universe sACN cannot carry has none, so
    // the host is then shown as it stands.
    if (SacnSender::multicasts(host) && SacnSender::universe_ok(universe))
        return QStringLiteral("%1:%2")
            .arg(qs(sacn::multicast_address(static_cast<std::uint16_t>(universe))))
            .arg(port);
    return QStringLiteral("%1:%2").arg(outside_text(host)).arg(port);
}

void ProtocolChoice::_chosen(int index) {
    _apply(index == kSacnIndex);
    // sacn() is asked after _apply rather than the index passed in: when the output could not be
    // built, the combo box is back at Art-Net and "artnet" is what gets saved.
    config::set_value(cfg_, "artnet", "protocol", sacn() ? kSacnName : kArtNetName);
    _save();
    hub_->log(QStringLiteral("протокол вывода: ") + combo_->currentText(), QStringLiteral("info"));
}

void ProtocolChoice::_apply(bool sacn) {
    if (sacn && !_ensure_output()) {
        // Without the blocker, moving the index back would call _chosen again from inside this
        // call.
        const QSignalBlocker quiet(combo_);
        combo_->setCurrentIndex(kArtNetIndex);
        sacn = false;
    }
    try {
        stream_.set_protocol(sacn ? Protocol::Sacn : Protocol::ArtNet);
    } catch (const std::exception& e) {
        // The protocol changed; only the goodbye of the old one failed.
        hub_->log(QStringLiteral("sACN: завершение потока не отправлено: ") +
                      outside_text(e.what()),
                  QStringLiteral("bad"));
    }
    form_->setRowVisible(priority_, sacn);
    port_spin_->setEnabled(!sacn);
    port_spin_->setToolTip(sacn ? QStringLiteral("sACN: порт 5568 по стандарту") : QString());
    if (sacn) {
        // _ensure_output has parsed or stored this text before, so the watch gets the same CID the
        // output sends under.
        const auto cid = sacn::cid_from_text(config::get_string(cfg_, kSacnName, "cid"));
        watch_.listen_sacn(listen_port(), *cid);
        // Each switch to sACN starts afresh, so a universe 0 is said again even if it was said
        // before.
        zero_said_ = false;
        _check_universes();
    } else {
        watch_.stop_sacn();
    }
    emit changed();
}

bool ProtocolChoice::_ensure_output() {
    // The output outlives a return to Art-Net, and choosing sACN again reuses it.
    if (has_output_)
        return true;
    auto cid = sacn::cid_from_text(config::get_string(cfg_, kSacnName, "cid"));
    // A CID that is missing or cannot be parsed is replaced, and saved before the output is built,
    // so a failure below does not lead to another CID on the next try.
    if (!cid) {
        cid = sacn::make_cid();
        config::set_value(cfg_, kSacnName, "cid", sacn::cid_text(*cid));
        _save();
    }
    try {
        auto output = std::make_unique<SacnSender>(*cid, source_name(cfg_));
        // Clamped before the cast: 70000 becomes 65535, where a bare cast would give 4464.
        output->port = static_cast<std::uint16_t>(
            std::clamp<long long>(number_in(cfg_, kSacnName, "port", sacn::kPort), 1, 65535));
        output->set_priority(priority_->value());
        stream_.set_sacn(std::move(output));
    } catch (const std::exception& e) {
        hub_->log(QStringLiteral("sACN: вывод недоступен: ") + outside_text(e.what()),
                  QStringLiteral("bad"));
        return false;
    }
    // Set only once the stream has the output, so a failed attempt is made again at the next
    // choice.
    has_output_ = true;
    return true;
}

void ProtocolChoice::_priority_changed(int priority) {
    // editingFinished also fires when the box merely loses focus; an unchanged value must not
    // rewrite the file. With no saved priority, the default counts as unchanged.
    if (number_in(cfg_, kSacnName, "priority", sacn::kDefaultPriority) == priority)
        return;
    config::set_value(cfg_, kSacnName, "priority", priority);
    stream_.set_sacn_identity(source_name(cfg_), priority);
    _save();
}

void ProtocolChoice::refresh() {
    // The timer keeps running under Art-Net, where there is no sACN identity to renew.
    if (!sacn())
        return;
    stream_.set_sacn_identity(source_name(cfg_), priority_->value());
    _check_universes();
}

void ProtocolChoice::_check_universes() {
    const std::vector<std::int64_t> universes = driven_();
    const bool zero = std::find(universes.begin(), universes.end(), 0) != universes.end();
    if (zero && !zero_said_)
        hub_->log(QStringLiteral("sACN: universe 0 не передаётся — в sACN universe нумеруются "
                                 "с 1"),
                  QStringLiteral("bad"));
    // Follows the present state, so the line is logged when a 0 appears, not while it stays:
    // checks that see 0, 0, 1, 0 log at the first and the fourth.
    zero_said_ = zero;
}

void ProtocolChoice::_save() {
    save_config(hub_, cfg_);
}

}  // namespace tavrelo
