/*
 * Edits the plan of a measurement series, either a sweep over levels or a stability run at one
 * level. The constructor builds the fields of both kinds once, and the chosen kind decides which
 * rows are visible and which keys are written. plan_json() turns the fields into JSON and
 * show_plan() fills them from a plan, so the two must agree on the text format of lists and on the
 * order of the combo box entries. Lists are typed as comma-separated text, and an entry that is no
 * number passes through as text for the plan's check to report.
 */
#include "plan_form.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"

namespace tavrelo {
namespace {

using series::Json;

// These are captions only. The code tells the choices apart by index, 0 for sweep and for restore,
// so the order in addItems matters and the wording does not.
const QString kSweep = QStringLiteral("ступени уровня");
const QString kStability = QStringLiteral("стабилизация");
const QString kRestore = QStringLiteral("вернуть прежние уровни");
const QString kDark = QStringLiteral("погасить");

// The range and decimals go in before the value, since setValue clamps and rounds to what is set
// at that moment: under Qt's default maximum of 99.99 an interval of 900 would be cut.
QDoubleSpinBox* number(QWidget* parent, const char* name, double lo, double hi, double value,
                       int decimals, double step) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

QSpinBox* whole(QWidget* parent, const char* name, int lo, int hi, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(lo, hi);
    box->setValue(value);
    return box;
}

QLineEdit* text(QWidget* parent, const char* name, const QString& value, const QString& hint) {
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setPlaceholderText(hint);
    return edit;
}

// A number as the plan takes it, or the text itself (which the plan's
// check then names as "не число").
Json number_or_text(const QString& token) {
    bool ok = false;
    const double value = token.trimmed().toDouble(&ok);
    if (ok)
        return value;
    return token.trimmed().toStdString();
}

// Splits at commas and drops blank entries, so "1, ,2," gives "1" and "2". A decimal comma would
// split too: "0,5" is the two entries 0 and 5.
QStringList items(const QString& list) {
    QStringList out;
    for (const QString& item : list.split(QChar(','), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    }
    return out;
}

// Six significant digits with a decimal point, which number_or_text reads back: 0.25 gives "0.25"
// and 1.0 gives "1".
QString number_text(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace

PlanForm::PlanForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("series_plan"));
    form_ = new QFormLayout(this);
    name_ = text(this, "series_name", QString(), QStringLiteral("например, диммер 1"));
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("series_kind"));
    kind_->addItems({kSweep, kStability});
    channels_ = text(this, "series_channels", QStringLiteral("1"), QStringLiteral("1, 2"));
    bit16_ = new QCheckBox(QStringLiteral("16 бит (адрес и следующий за ним)"), this);
    bit16_->setObjectName(QStringLiteral("series_16bit"));
    hold_ = text(this, "series_hold", QString(), QStringLiteral("адрес=уровень, например 5=0.5"));
    levels_ = text(this, "series_levels", QStringLiteral("0, 0.25, 0.5, 0.75, 1"),
                   QStringLiteral("доли 0..1 через запятую"));
    from_ = number(this, "series_from", 0.0, 1.0, 0.0, 3, 0.05);
    to_ = number(this, "series_to", 0.0, 1.0, 1.0, 3, 0.05);
    // At least two steps, because _fill_levels divides by the count less one.
    steps_ = whole(this, "series_steps_count", 2, 1000, 11);
    auto* fill = new QPushButton(QStringLiteral("Заполнить"), this);
    fill->setObjectName(QStringLiteral("series_fill"));
    level_ = number(this, "series_level", 0.0, 1.0, 1.0, 3, 0.05);
    interval_ = number(this, "series_interval", 1.0, 86400.0, 900.0, 0, 10.0);
    window_ = whole(this, "series_window", 2, 100, 3);
    tolerance_ = number(this, "series_tolerance", 0.01, 100.0, 0.5, 2, 0.1);
    max_minutes_ = number(this, "series_max_minutes", 1.0, 10080.0, 180.0, 0, 10.0);
    lm79_ = new QPushButton(QStringLiteral("LM-79: 15 мин, 3 замера, 0,5 %"), this);
    lm79_->setObjectName(QStringLiteral("series_lm79"));
    settle_ = number(this, "series_settle", 0.0, 3600.0, 2.0, 1, 1.0);
    scans_ = whole(this, "series_scans", 1, 100, 3);
    ambient_ = new QCheckBox(QStringLiteral("вычесть фон (первый уровень 0 — замер фона)"), this);
    ambient_->setObjectName(QStringLiteral("series_ambient"));
    after_ = new QComboBox(this);
    after_->setObjectName(QStringLiteral("series_after"));
    after_->addItems({kRestore, kDark});

    add_form_row(form_, QStringLiteral("Название"), name_);
    add_form_row(form_, QStringLiteral("Вид"), kind_);
    add_form_row(form_, QStringLiteral("Каналы"), channels_);
    form_->addRow(bit16_);
    add_form_row(form_, QStringLiteral("Держать"), hold_);
    // A row is shown or hidden by its caption (or its one spanning field).
    sweep_rows_.push_back(add_form_row(form_, QStringLiteral("Уровни"), levels_));
    sweep_rows_.push_back(
        add_form_row(form_, QStringLiteral("От / До / Шагов"), _row({from_, to_, steps_, fill})));
    form_->addRow(ambient_);
    sweep_rows_.push_back(ambient_);
    stability_rows_.push_back(add_form_row(form_, QStringLiteral("Уровень"), level_));
    stability_rows_.push_back(add_form_row(form_, QStringLiteral("Интервал, с"), interval_));
    stability_rows_.push_back(add_form_row(form_, QStringLiteral("Окно, замеров"), window_));
    stability_rows_.push_back(add_form_row(form_, QStringLiteral("Допуск, %"), tolerance_));
    stability_rows_.push_back(
        add_form_row(form_, QStringLiteral("Не дольше, мин"), max_minutes_));
    form_->addRow(lm79_);
    stability_rows_.push_back(lm79_);
    add_form_row(form_, QStringLiteral("Выдержка, с"), settle_);
    add_form_row(form_, QStringLiteral("Сканов на шаг"), scans_);
    add_form_row(form_, QStringLiteral("После серии"), after_);

    connect(kind_, &QComboBox::currentIndexChanged, this, &PlanForm::_kind_changed);
    connect(fill, &QPushButton::clicked, this, &PlanForm::_fill_levels);
    connect(lm79_, &QPushButton::clicked, this, &PlanForm::_lm79);
    // The signal was connected after the entries were added, so this first call is what hides the
    // stability rows.
    _kind_changed();
}

// Only visibility changes: hidden fields keep their values, and switching back shows them again.
void PlanForm::_kind_changed() {
    const bool sweep = kind_->currentIndex() == 0;
    for (QWidget* field : sweep_rows_)
        form_->setRowVisible(field, sweep);
    for (QWidget* field : stability_rows_)
        form_->setRowVisible(field, !sweep);
}

// Replaces the level list with evenly spaced values, both ends included: 0 to 1 in 5 steps gives
// 0, 0.25, 0.5, 0.75, 1. A start above the end gives a falling list.
void PlanForm::_fill_levels() {
    QStringList levels;
    const int n = steps_->value();
    for (int i = 0; i < n; ++i) {
        // The last level is taken straight from the end field, so rounding in the division cannot
        // shift it.
        const double level =
            i == n - 1 ? to_->value() : from_->value() + (to_->value() - from_->value()) * i / (n - 1);
        // Six decimal places at most: 0 to 0.1 in 8 steps has 0.0142857... as its second level,
        // written as 0.014286.
        levels << number_text(std::round(level * 1e6) / 1e6);
    }
    levels_->setText(levels.join(QStringLiteral(", ")));
}

// Sets the interval in seconds (900), the window and the tolerance. The level, the time limit and
// the other fields stay as the user left them.
void PlanForm::_lm79() {
    interval_->setValue(15 * 60.0);
    window_->setValue(3);
    tolerance_->setValue(0.5);
}

// Reads the fields without judging them, and writes only the keys of the chosen kind, so values
// left in hidden rows never reach the plan.
Json PlanForm::plan_json() const {
    Json plan = Json::object();
    const bool sweep = kind_->currentIndex() == 0;
    plan["kind"] = sweep ? "sweep" : "stability";
    // A blank name leaves the key out instead of writing an empty string.
    if (!name_->text().trimmed().isEmpty())
        plan["name"] = name_->text().trimmed().toStdString();
    Json channels = Json::array();
    for (const QString& item : items(channels_->text())) {
        Json channel = {{"address", number_or_text(item)}};
        // The one box applies to every channel listed; unticked, no mode is written.
        if (bit16_->isChecked())
            channel["mode"] = "16bit";
        channels.push_back(channel);
    }
    plan["channels"] = channels;
    Json hold = Json::array();
    for (const QString& item : items(hold_->text())) {
        // "5=0.5" gives address 5 and level 0.5. With no "=" the second part is missing, and
        // value(1) yields an empty string instead of failing, so the level goes on as empty text.
        const QStringList parts = item.split(QChar('='));
        hold.push_back({{"address", number_or_text(parts.value(0))},
                        {"level", number_or_text(parts.value(1))}});
    }
    plan["hold"] = hold;
    if (sweep) {
        // Levels keep the order typed, repeats included.
        Json levels = Json::array();
        for (const QString& item : items(levels_->text()))
            levels.push_back(number_or_text(item));
        plan["levels"] = levels;
        plan["subtract_ambient"] = ambient_->isChecked();
    } else {
        plan["level"] = level_->value();
        plan["interval_s"] = interval_->value();
        plan["window"] = window_->value();
        plan["tolerance_pct"] = tolerance_->value();
        plan["max_minutes"] = max_minutes_->value();
    }
    plan["settle_s"] = settle_->value();
    plan["scans"] = scans_->value();
    plan["after"] = after_->currentIndex() == 0 ? "restore" : "dark";
    return plan;
}

// Fills the form from a plan, touching only the fields of its own kind; those of the other kind,
// and the start, end and step count, keep what they held.
void PlanForm::show_plan(const series::Plan& plan) {
    name_->setText(QString::fromStdString(plan.name));
    // A changed index runs _kind_changed through the signal; an unchanged one needs no call, as
    // the rows already match.
    kind_->setCurrentIndex(plan.kind == series::Kind::Sweep ? 0 : 1);
    QStringList channels;
    bool bit16 = false;
    for (const series::DrivenChannel& c : plan.channels) {
        channels << QString::number(c.address);
        bit16 = bit16 || c.mode == series::ChannelMode::Bit16;
    }
    channels_->setText(channels.join(QStringLiteral(", ")));
    bit16_->setChecked(bit16);
    QStringList hold;
    // The same "address=level" form that plan_json splits, for example "5=0.5".
    for (const series::HeldChannel& h : plan.hold)
        hold << QString::number(h.address) + QChar('=') + number_text(h.level);
    hold_->setText(hold.join(QStringLiteral(", ")));
    if (plan.kind == series::Kind::Sweep) {
        QStringList levels;
        for (const double level : plan.levels)
            levels << number_text(level);
        levels_->setText(levels.join(QStringLiteral(", ")));
        ambient_->setChecked(plan.subtract_ambient);
    } else {
        level_->setValue(plan.level);
        interval_->setValue(plan.interval_s);
        window_->setValue(plan.window);
        tolerance_->setValue(plan.tolerance_pct);
        max_minutes_->setValue(plan.max_minutes);
    }
    settle_->setValue(plan.settle_s);
    scans_->setValue(plan.scans);
    // Index 0 is restore, as plan_json reads it; any other value shows as dark.
    after_->setCurrentIndex(plan.after == series::After::Restore ? 0 : 1);
}

}  // namespace tavrelo
