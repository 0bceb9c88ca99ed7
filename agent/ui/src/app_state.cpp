#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

AppState::AppState(QObject* parent) : QObject(parent) {
    // Records cross threads by queued connections, which copy the argument
    // through the meta-type system.
    register_record_type();
}

void AppState::log(const QString& text, const QString& tag) {
    emit logLine(text, tag);
}

void AppState::set_service(const Record& record) {
    emit serviceChanged(record);
}

void AppState::set_spectrometer(const Record& record) {
    emit spectrometerChanged(record);
}

void AppState::set_artnet(const Record& record) {
    emit artnetChanged(record);
}

}  // namespace tavrelo
