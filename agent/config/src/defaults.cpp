/*
 * Builds the tree of default settings once and hands out one shared read-only copy. A loaded file
 * is merged over it and the typed reads fall back to it, so the sections, key order and value
 * types chosen here shape both the saved text and the answer given for an unusable value.
 */
#include "tavrelo/config/config.hpp"

#include <string_view>

namespace tavrelo::config {

// The window, the status record and the commands' --version name one
// release: the build's.
static_assert(std::string_view(APP_VERSION) == TAVRELO_PROJECT_VERSION,
              "APP_VERSION differs from the version in CMakeLists.txt");

namespace {

Json channel(const char* name, int universe, int address) {
    Json entry = Json::object();
    entry["name"] = name;
    entry["universe"] = universe;
    entry["address"] = address;
    return entry;
}

Json build_defaults() {
    Json d = Json::object();
    d["service"]["address"] = DEFAULT_SERVICE_ADDRESS;
    d["service"]["login"] = "";
    d["service"]["mqtt_port"] = 8883;  // MQTT over TLS, IANA-registered port
    d["service"]["mqtt_user"] = "agent-1";
    // Kept in the tree so the key exists after a merge; config_file_text leaves it out of the
    // file.
    d["service"]["mqtt_pass"] = "";
    d["spectrometer"]["name"] = "";
    d["chart"]["range"] = "auto";
    d["artnet"]["host"] = "255.255.255.255";
    d["artnet"]["port"] = 6454;  // Art-Net 4: UDP port 0x1936
    d["artnet"]["universe"] = 100;
    d["artnet"]["stream_hz"] = 40;
    // deep_merge replaces arrays whole: a file that lists one channel ends up with one, not four.
    d["artnet"]["channels"] = Json::array({
        channel("Синий 450", 100, 1),
        channel("Зелёный 525", 100, 2),
        channel("Красный 630", 100, 3),
        channel("Тёплый белый 2700", 100, 4),
    });
    d["app"]["minimize_to_tray"] = true;
    d["app"]["follow_system_theme"] = true;
    d["app"]["dark_theme"] = false;
    d["app"]["autoconnect_service"] = false;
    d["app"]["log_level"] = "info";
    return d;
}

}  // namespace

const Json& DEFAULTS() {
    static const Json defaults = build_defaults();
    return defaults;
}

}  // namespace tavrelo::config
