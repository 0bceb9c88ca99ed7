#pragma once
// The Settings screen: the three application options, where the
// configuration and the logs live, and a self-check of the installation.
#include <QStringList>
#include <QWidget>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

class QCheckBox;
class QGroupBox;

namespace tavrelo {

// The self-check's five rows for the agent home, the port list and the
// status page result of `address`; runs the request, so never on the UI
// thread.
QStringList selfcheck_rows(const std::string& address);

class PageSettings : public QWidget {
    Q_OBJECT
  public:
    PageSettings(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

    void _set(const char* key, bool on);
    void _selfcheck();

  signals:
    // The self-check's box has been closed (for tests and for the log line).
    void selfcheckShown();

  private:
    QGroupBox* _build_options();
    QGroupBox* _build_data();
    void _show_selfcheck(const QStringList& rows);

    AppState* hub_;
    config::Json& cfg_;
    std::vector<std::pair<const char*, QCheckBox*>> options_;
    bool selfcheck_running_ = false;
};

}  // namespace tavrelo
