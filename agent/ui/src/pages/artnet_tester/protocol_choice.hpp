#pragma once
// The Art-Net screen's choice of wire: "Протокол" with "Art-Net" (the
// default: everything as it always was) or "sACN" (ANSI E1.31), saved in
// agent.json; the sACN source's priority; its CID, made once and kept in
// agent.json so that receivers see one source across restarts. It tells
// the stream which wire to speak and the watch to listen for other sACN
// sources, and says once when a universe the screen drives is 0, which
// sACN cannot carry.
//
// agent.json: "artnet": {"protocol": "artnet" | "sacn"}, "sacn": {"cid",
// "priority" (0..200, default 100), "port" (default 5568)}; nothing of it
// is written until the operator first picks sACN.
#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

class QComboBox;
class QFormLayout;
class QSpinBox;

namespace tavrelo {

class ArtNetWatch;

class ProtocolChoice : public QObject {
    Q_OBJECT
  public:
    using Universes = std::function<std::vector<std::int64_t>()>;

    // The rows go into `form`; `port_spin` (the Art-Net port) is disabled
    // while sACN, which has a port of its own, is chosen. `driven` are the
    // universes the screen sends to.
    ProtocolChoice(AppState* hub, config::Json& cfg, Stream& stream, ArtNetWatch& watch,
                   QFormLayout* form, QSpinBox* port_spin, Universes driven, QObject* parent);

    // The protocol of agent.json, once the screen is built.
    void start();
    // Once a second: the source name follows the pairing code, and a
    // universe 0 is said.
    void refresh();
    bool sacn() const;
    // "artnet" or "sacn", as the records say it.
    const char* record_name() const;
    // Where an sACN packet to `universe` goes, for the connection test.
    QString destination(std::int64_t universe) const;

  signals:
    void changed();

  private:
    void _chosen(int index);
    void _priority_changed(int priority);
    // The CID (made and saved the first time) and the sACN output.
    bool _ensure_output();
    void _apply(bool sacn);
    void _check_universes();
    void _save();

    AppState* hub_;
    config::Json& cfg_;
    Stream& stream_;
    ArtNetWatch& watch_;
    QFormLayout* form_;
    QSpinBox* port_spin_;
    Universes driven_;
    QComboBox* combo_;
    QSpinBox* priority_;
    bool has_output_ = false;
    bool zero_said_ = false;
};

}  // namespace tavrelo
