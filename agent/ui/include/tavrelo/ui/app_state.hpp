#pragma once
// The state hub: the one place where the screens, the main window and the
// MQTT link meet. It keeps no state of its own but the link pointer; records
// and log lines pass through its signals, queued when emitted off the UI
// thread (the service check worker, the link's network thread).
#include <QObject>
#include <QString>

#include "tavrelo/record.hpp"

namespace tavrelo {

class MqttLink;

class AppState : public QObject {
    Q_OBJECT
  public:
    explicit AppState(QObject* parent = nullptr);

    void log(const QString& text, const QString& tag = QStringLiteral("info"));
    void set_service(const Record& record);
    void set_spectrometer(const Record& record);
    void set_artnet(const Record& record);

    // The one MQTT link, placed here by the main window before the screens
    // are built; screens reach the link only through the hub.
    MqttLink* link = nullptr;

  signals:
    void serviceChanged(const tavrelo::Record& record);
    void spectrometerChanged(const tavrelo::Record& record);
    void artnetChanged(const tavrelo::Record& record);
    void logLine(const QString& text, const QString& tag);
    void blackoutRequested();
    // The operator connected, disconnected or paired the site by hand.
    void linkTakenByHand();
    void measureRequested();
};

}  // namespace tavrelo

