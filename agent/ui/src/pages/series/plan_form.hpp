#pragma once
// The form of a series' plan in the window "Серия замеров": every field
// named by its caption, the rows of a sweep or of a stability run shown as
// the kind says. It reads into the plan's JSON (checked by series::read_plan,
// which names any faulty field) and shows a plan loaded from a file.
#include <QWidget>

#include "series/plan.hpp"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tavrelo {

class PlanForm : public QWidget {
    Q_OBJECT
  public:
    explicit PlanForm(QWidget* parent = nullptr);

    // The plan as the form says it (without the node: the Art-Net screen's).
    series::Json plan_json() const;
    void show_plan(const series::Plan& plan);

  private:
    void _kind_changed();
    void _fill_levels();
    void _lm79();

    QFormLayout* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* channels_ = nullptr;
    QCheckBox* bit16_ = nullptr;
    QLineEdit* hold_ = nullptr;
    QLineEdit* levels_ = nullptr;
    QDoubleSpinBox* from_ = nullptr;
    QDoubleSpinBox* to_ = nullptr;
    QSpinBox* steps_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QDoubleSpinBox* interval_ = nullptr;
    QSpinBox* window_ = nullptr;
    QDoubleSpinBox* tolerance_ = nullptr;
    QDoubleSpinBox* max_minutes_ = nullptr;
    QPushButton* lm79_ = nullptr;
    QDoubleSpinBox* settle_ = nullptr;
    QSpinBox* scans_ = nullptr;
    QCheckBox* ambient_ = nullptr;
    QComboBox* after_ = nullptr;
    std::vector<QWidget*> sweep_rows_;
    std::vector<QWidget*> stability_rows_;
};

}  // namespace tavrelo
