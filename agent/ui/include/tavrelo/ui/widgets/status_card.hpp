#pragma once
// One card of the Status screen: a titled box of "key:  value" rows whose
// title turns green or red with the state it shows.
#include <QGroupBox>

#include <map>
#include <string>

class QLabel;
class QVBoxLayout;

namespace tavrelo {

class StatusCard : public QGroupBox {
    Q_OBJECT
  public:
    explicit StatusCard(const QString& title, QWidget* parent = nullptr);

    void set_state(bool ok);
    // The row `key` shows "{key}:  {value}"; a new key adds a row at the bottom.
    void set_row(const std::string& key, const std::string& value);
    // Takes the row `key` away, if the card has it.
    void remove_row(const std::string& key);
    // The row's text, or "" when the card has no such row.
    QString row(const std::string& key) const;
    int row_count() const { return static_cast<int>(rows_.size()); }

  private:
    QVBoxLayout* layout_;
    std::map<std::string, QLabel*> rows_;
};

}  // namespace tavrelo
