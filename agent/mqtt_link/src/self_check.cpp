/*
 * Checks without a broker that the MQTT library can be used and that this module's messages come
 * out as expected. The steps run in order, and the first failure ends the check with a
 * runtime_error naming the cause; a normal return means all passed.
 */
#include "tavrelo/mqtt_link/self_check.hpp"

#include <mosquitto.h>

#include <stdexcept>

#include "mosquitto_session.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/mqtt_link/command_check.hpp"
#include "tavrelo/mqtt_link/payloads.hpp"

namespace tavrelo::mqtt_link {

std::string library_version() {
    return mqtt::mosquitto_version();
}

void self_check() {
    const std::string version = library_version();
    // The empty test must come first, as front() needs at least one character.
    if (version.empty() || version.front() == '0')
        throw std::runtime_error("libmosquitto: unusable version " + version);

    mosquitto* client = mosquitto_new(mqtt::client_id_for("selftest").c_str(), true, nullptr);
    if (!client)
        throw std::runtime_error("libmosquitto: cannot create a client");
    const int rc = mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Destroyed before rc is examined, so the throw below does not leak the client.
    mosquitto_destroy(client);
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string("libmosquitto: ") + mosquitto_strerror(rc));

    const std::string status = json::dump_one_line(mqtt::status_message(false, "selftest", "0"));
    // Compares the exact text, so a change in field order or spacing fails as surely as a wrong
    // value.
    if (status != R"({"online": false, "device": "selftest", "app": "agent", "version": "0"})")
        throw std::runtime_error("status message malformed: " + status);
    const mqtt::CommandCheck check = mqtt::check_command(R"({"type": "measure"})");
    if (!check.command)
        throw std::runtime_error("command check refuses a measure command");
}

}  // namespace tavrelo::mqtt_link
