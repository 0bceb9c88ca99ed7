/*
 * Shows a grid of vertical sliders, one per channel, and keeps their levels in frame_. Slider
 * moves and the fill buttons write frame_ and set dirty_, which the owner collects through
 * take_changes(). Separately, revealed_ counts the leading sliders that are shown: hiding the
 * group cuts it back to the first few, and a timer brings the rest back in batches after the group
 * is shown again.
 */
#include "fixture_finder.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

constexpr int kMaxLevel = 255;
constexpr int kHalf = 128;
constexpr int kColumns = 32;
constexpr int kSpacing = 2;
constexpr QSize kSlider(20, 96);
constexpr int kMaxHeight = 300;
constexpr int kMaxUniverse = static_cast<int>(artnet_out::kMaxUniverse);
// Coming back to the page: the sliders shown at once (the top of the
// finder), and how many more each turn of the event loop shows after that
// (some 25 ms of work here).
constexpr std::size_t kShownAtOnce = 64;
// With 512 sliders and 64 already shown, the other 448 take two turns: 320, then 128.
constexpr std::size_t kRevealedPerTurn = 320;

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

}  // namespace

FixtureFinder::FixtureFinder(std::int64_t universe, QWidget* parent)
    : QGroupBox(
          QStringLiteral("Поиск светильников — все 512 каналов (только тест, ничего не сохраняется)"),
          parent) {
    setObjectName(QStringLiteral("finder"));
    auto* column = new QVBoxLayout(this);
    universe_ = new QSpinBox(this);
    universe_->setObjectName(QStringLiteral("finder_universe"));
    universe_->setRange(0, kMaxUniverse);
    // Clamped while still 64-bit, so the cast to int can't wrap a large value; -1 becomes 0.
    universe_->setValue(static_cast<int>(std::clamp<std::int64_t>(universe, 0, kMaxUniverse)));
    auto* caption = plain_label(QStringLiteral("Юниверс:"), this);
    caption->setBuddy(universe_);
    universe_->setAccessibleName(QStringLiteral("Юниверс"));
    auto* full = button(QStringLiteral("Залить всё 100%"), "finder_full", this);
    auto* half = button(QStringLiteral("Все на 50%"), "finder_half", this);
    auto* zero = button(QStringLiteral("Всё в 0"), "finder_zero", this);
    QHBoxLayout* top = _row({caption, universe_, full, half, zero});
    top->addStretch(1);
    column->addLayout(top);
    auto* hint = plain_label(
        QStringLiteral("Двигайте любой слайдер — светильник, который изменился, сидит на этом "
                       "канале. Отправляется только при изменении; на мапинг каналов выше не "
                       "влияет."),
        this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* scroll = new QScrollArea(this);
    scroll->setMaximumHeight(kMaxHeight);
    scroll->setWidgetResizable(true);
    auto* cells = new QWidget(scroll);
    auto* grid = new QGridLayout(cells);
    grid->setSpacing(kSpacing);
    sliders_.reserve(kCells);
    // k counts from 0 and indexes frame_ and sliders_, while the label counts from 1: k = 33 is
    // labelled 34 and sits in row 1, column 1.
    for (int k = 0; k < kCells; ++k) {
        auto* cell = new QVBoxLayout;
        auto* label = plain_label(QString::number(k + 1), cells);
        label->setAlignment(Qt::AlignCenter);
        auto* slider = new QSlider(Qt::Vertical, cells);
        slider->setObjectName(QStringLiteral("finder_%1").arg(k));
        slider->setRange(0, kMaxLevel);
        slider->setFixedSize(kSlider);
        cell->addWidget(label);
        cell->addWidget(slider);
        grid->addLayout(cell, k / kColumns, k % kColumns);
        connect(slider, &QSlider::valueChanged, this, [this, k](int value) {
            frame_[static_cast<std::size_t>(k)] = value;
            dirty_ = true;
        });
        sliders_.push_back(slider);
    }
    scroll->setWidget(cells);
    column->addWidget(scroll);

    reveal_timer_ = new QTimer(this);
    // A zero interval fires once per turn of the event loop, so input and painting get their turn
    // between batches.
    reveal_timer_->setInterval(0);
    connect(reveal_timer_, &QTimer::timeout, this, &FixtureFinder::_reveal_some);
    connect(full, &QPushButton::clicked, this, [this] { fill(kMaxLevel); });
    connect(half, &QPushButton::clicked, this, [this] { fill(kHalf); });
    connect(zero, &QPushButton::clicked, this, [this] { fill(0); });
    // Connected after the initial setValue(), so the starting universe isn't reported as a change.
    // A new universe leaves frame_ and dirty_ as they are.
    connect(universe_, &QSpinBox::valueChanged, this, &FixtureFinder::universeChanged);
}

int FixtureFinder::universe() const {
    return universe_->value();
}

bool FixtureFinder::lit() const {
    return std::any_of(frame_.begin(), frame_.end(), [](std::int64_t v) { return v != 0; });
}

// Writes the whole frame directly, then moves the sliders with their signals blocked, since the
// valueChanged handler would only store the same values again one by one. dirty_ is set even if no
// level differs, so pressing the same button twice reports a change twice.
void FixtureFinder::fill(int value) {
    frame_.fill(value);
    for (QSlider* slider : sliders_) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    dirty_ = true;
}

// Clears dirty_ last because fill() sets it. The zeros, and any move not yet collected, are
// therefore not reported by take_changes().
void FixtureFinder::go_dark() {
    if (lit())
        fill(0);
    dirty_ = false;
}

// Reading the flag clears it, so each batch of changes is reported to one caller only.
bool FixtureFinder::take_changes() {
    const bool changed = dirty_;
    dirty_ = false;
    return changed;
}

bool FixtureFinder::revealing() const {
    return revealed_ < sliders_.size();
}

// Resumes from revealed_, so a group whose sliders are all shown starts no timer.
void FixtureFinder::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    if (revealing())
        reveal_timer_->start();
}

void FixtureFinder::hideEvent(QHideEvent* event) {
    QGroupBox::hideEvent(event);
    _defer();
}

// Hiding what is already out of sight costs next to nothing; only the
// sliders that were shown are hidden, and only they come back.
void FixtureFinder::_defer() {
    // Stopped first, or the timer would go on showing sliders while the group is hidden.
    reveal_timer_->stop();
    const std::size_t shown = std::min(revealed_, sliders_.size());
    for (std::size_t i = kShownAtOnce; i < shown; ++i)
        sliders_[i]->setVisible(false);
    // Hidden with 384 shown, the group hides sliders 64 to 383 and continues from 64 next time. A
    // count below kShownAtOnce stays as it is.
    revealed_ = std::min(shown, kShownAtOnce);
}

void FixtureFinder::_reveal_some() {
    // Each slider shown lays its grid out again at once; with the layout
    // off meanwhile, the turn ends in one layout pass instead.
    QLayout* grid = sliders_.empty() ? nullptr : sliders_[0]->parentWidget()->layout();
    if (grid)
        grid->setEnabled(false);
    std::size_t budget = kRevealedPerTurn;
    while (revealed_ < sliders_.size() && budget > 0) {
        sliders_[revealed_++]->setVisible(true);
        --budget;
    }
    if (grid) {
        grid->setEnabled(true);
        // Drops the sizes the layout cached before this batch, so its next pass takes the newly
        // shown sliders into account.
        grid->invalidate();
    }
    // Without this the zero-interval timer would keep firing on every turn with nothing left to
    // show.
    if (!revealing())
        reveal_timer_->stop();
}

}  // namespace tavrelo
