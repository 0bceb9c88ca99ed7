#pragma once
// Screens whose full content comes with later work. Each is built with the
// same arguments as the finished screen will be (the hub, and for all but
// the Status screen the shared configuration tree), so the main window's
// construction order and wiring stay as they are when the real one lands.
#include <QWidget>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

class PlaceholderPage : public QWidget {
    Q_OBJECT
  public:
    PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

class PageStatus : public PlaceholderPage {
    Q_OBJECT
  public:
    explicit PageStatus(AppState* hub, QWidget* parent = nullptr);

  private:
    AppState* hub_;
};

class PageSpectrometer : public PlaceholderPage {
    Q_OBJECT
  public:
    PageSpectrometer(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

  private:
    AppState* hub_;
    config::Json& cfg_;
};

class PageArtNet : public PlaceholderPage {
    Q_OBJECT
  public:
    PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

  private:
    AppState* hub_;
    config::Json& cfg_;
};

class PageService : public PlaceholderPage {
    Q_OBJECT
  public:
    PageService(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

  private:
    AppState* hub_;
    config::Json& cfg_;
};

class PageSettings : public PlaceholderPage {
    Q_OBJECT
  public:
    PageSettings(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

  private:
    AppState* hub_;
    config::Json& cfg_;
};

}  // namespace tavrelo
