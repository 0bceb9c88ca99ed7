#include "tavrelo/ui/pages/page_status.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "tavrelo/local_time.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/power_sign.hpp"
#include "tavrelo/ui/widgets/status_card.hpp"
#include "tavrelo/ui/widgets/status_rows.hpp"

namespace tavrelo {
namespace {

constexpr int kJournalMaxHeight = 180;
constexpr int kJournalStretch = 2;
constexpr int kActionsStretch = 1;
constexpr char kConflictRow[] = "другой контроллер";
constexpr char kPacketsRow[] = "пакетов";
// A count that runs at 40 packets a second, read at a reader's pace.
constexpr int kPacketsTickMs = 250;

void show_rows(StatusCard* card, const status::Rows& rows) {
    for (const auto& [key, value] : rows)
        card->set_row(key, value);
}

// A journal line whose tooltip, the line whole, is made when Qt asks for
// it. A stored copy (escaped, inside <p>) took 0.36 of the 0.72 KB a line
// held, and the journal keeps 2,000 lines: on a site left running that
// was 0.7 MB of copies nobody hovers over.
class JournalLine : public QListWidgetItem {
  public:
    explicit JournalLine(const QString& line) : QListWidgetItem(line) {}

    QVariant data(int role) const override {
        if (role == Qt::ToolTipRole)
            return plain_tooltip(text());
        return QListWidgetItem::data(role);
    }
};

Record disconnected() {
    Record record = Record::object();
    record["connected"] = false;
    return record;
}

}  // namespace

PageStatus::PageStatus(AppState* hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("page_status"));
    auto* cards = new QGridLayout;
    service_card_ = new StatusCard(QStringLiteral("Сервис"), this);
    service_card_->setObjectName(QStringLiteral("card_service"));
    spectrometer_card_ = new StatusCard(QStringLiteral("Спектрометр"), this);
    spectrometer_card_->setObjectName(QStringLiteral("card_spectrometer"));
    artnet_card_ = new StatusCard(QStringLiteral("Art-Net"), this);
    artnet_card_->setObjectName(QStringLiteral("card_artnet"));
    cards->addWidget(service_card_, 0, 0);
    cards->addWidget(spectrometer_card_, 0, 1);
    cards->addWidget(artnet_card_, 0, 2);

    auto* lower = new QHBoxLayout;
    lower->addWidget(_build_journal(), kJournalStretch);
    lower->addWidget(_build_actions(), kActionsStretch);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(cards);
    layout->addLayout(lower);
    layout->addStretch(1);

    connect(hub_, &AppState::serviceChanged, this, &PageStatus::_on_service);
    connect(hub_, &AppState::spectrometerChanged, this, &PageStatus::_on_spec);
    connect(hub_, &AppState::artnetChanged, this, &PageStatus::_on_art);
    connect(hub_, &AppState::logLine, this, &PageStatus::_on_log);
    packets_timer_ = new QTimer(this);
    packets_timer_->setInterval(kPacketsTickMs);
    connect(packets_timer_, &QTimer::timeout, this, &PageStatus::_show_packets);
    _on_service(disconnected());
    _on_spec(disconnected());
}

QWidget* PageStatus::_build_journal() {
    auto* box = new QGroupBox(QStringLiteral("Журнал событий"), this);
    auto* column = new QVBoxLayout(box);
    journal_ = new QListWidget(box);
    journal_->setObjectName(QStringLiteral("journal"));
    journal_->setMaximumHeight(kJournalMaxHeight);
    // Every line is one line of the same font. Without this the list lays
    // out (shapes the text of) all 2,000 lines again after every insert:
    // heaptrack showed it as most of the agent's allocations during a
    // stream of remote commands, all on the UI thread, and it made the
    // slowest remote set_levels (p99 7.3 ms to the wire; 0.75 ms without).
    journal_->setUniformItemSizes(true);
    column->addWidget(journal_);
    return box;
}

QWidget* PageStatus::_build_actions() {
    auto* box = new QGroupBox(QStringLiteral("Быстрые действия"), this);
    auto* column = new QVBoxLayout(box);
    measure_button_ = new QPushButton(QStringLiteral("Замер"), box);
    measure_button_->setObjectName(QStringLiteral("quick_measure"));
    measure_button_->setEnabled(false);
    blackout_button_ = new QPushButton(QStringLiteral("⏻ Blackout"), box);
    show_power_sign(blackout_button_);
    blackout_button_->setObjectName(QStringLiteral("quick_blackout"));
    column->addLayout(_row({measure_button_, blackout_button_}));
    auto* note = plain_label(
        QStringLiteral("Blackout гасит все каналы немедленно, локально — работает без сервиса.\n"
                       "Замер выполняется подключённым спектрометром (экран «Спектрометр»)."),
        box);
    note->setWordWrap(true);
    column->addWidget(note);
    connect(measure_button_, &QPushButton::clicked, hub_, &AppState::measureRequested);
    connect(blackout_button_, &QPushButton::clicked, hub_, &AppState::blackoutRequested);
    return box;
}

void PageStatus::_on_service(const Record& record) {
    service_card_->set_state(record_flag(record, "connected"));
    show_rows(service_card_, status::service_rows(record));
}

void PageStatus::_on_spec(const Record& record) {
    if (record_text(record, "event") == "measured") {
        spectrometer_card_->set_row("последний замер", "только что");
        spectrometer_card_->set_state(true);
        return;
    }
    const bool connected = record_flag(record, "connected");
    spectrometer_card_->set_state(connected);
    show_rows(spectrometer_card_, status::spectrometer_rows(record));
    measure_button_->setEnabled(connected);
}

void PageStatus::_on_art(const Record& record) {
    artnet_card_->set_state(record_flag(record, "running"));
    show_rows(artnet_card_, status::artnet_rows(record));
    _show_packets();  // the record's count is as old as the record
    // Another controller sending to our universes: marked while it lasts.
    const std::string sources = status::conflict_sources(record);
    if (sources.empty())
        artnet_card_->remove_row(kConflictRow);
    else
        artnet_card_->set_row(kConflictRow, sources);
}

void PageStatus::_on_log(const QString& text, const QString&) {
    // One line each, as in the daily log, whatever a text from outside holds.
    const QString line = _now() + QStringLiteral("  ") + visible_controls(text);
    // All lines take the newest one's width, so a longer older line is cut
    // short on screen: the tooltip holds it whole.
    journal_->insertItem(0, new JournalLine(line));
    while (journal_->count() > kJournalLines)
        delete journal_->takeItem(journal_->count() - 1);
}

QString PageStatus::_now() {
    return QString::fromStdString(format_local_time(std::chrono::system_clock::now(), "%H:%M:%S"));
}

void PageStatus::set_packet_count(PacketCount count) {
    packet_count_ = std::move(count);
    if (isVisible())
        packets_timer_->start();
    _show_packets();
}

void PageStatus::_show_packets() {
    // Before the first Art-Net record the card has no rows to add to.
    if (!packet_count_ || artnet_card_->row(kPacketsRow).isEmpty())
        return;
    artnet_card_->set_row(kPacketsRow, std::to_string(packet_count_()));
}

void PageStatus::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (packet_count_)
        packets_timer_->start();
    _show_packets();
}

void PageStatus::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    packets_timer_->stop();
}

}  // namespace tavrelo
