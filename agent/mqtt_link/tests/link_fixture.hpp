#pragma once
// A link under test on the UI (main) thread, the shared loopback broker and
// a service-side client, with waits that keep the Qt event loop turning.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QThread>

#include <gtest/gtest.h>

#include "tavrelo/json_text.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/mqtt_link/payloads.hpp"
#include "test_broker.hpp"

namespace tavrelo::mqtt_testing {

using namespace std::chrono_literals;
using tavrelo::json::dump_one_line;

TestBroker& shared_broker();

// Runs Qt events until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void pump_for(std::chrono::milliseconds duration);

// The next message on `topic` while Qt events keep flowing.
std::optional<Message> await_message(ServiceClient& service, const std::string& topic,
                                     std::chrono::milliseconds timeout = 5s);
// Every message on `topic` within `window`, Qt events flowing.
std::vector<Message> gather(ServiceClient& service, const std::string& topic,
                            std::chrono::milliseconds window);

// Probes the cmd topic until the link acknowledges (see LinkTest::await_subscribed).
void await_subscription(ServiceClient& service, const mqtt::Topics& topics);

class LinkTest : public ::testing::Test {
  protected:
    LinkTest();
    ~LinkTest() override;

    // Connects to the shared broker's good listener as the agent.
    bool connect_link(const QString& password = kAgentPassword);
    bool connect_link_to(const QString& host, const QString& port, const QString& ca_path,
                         const QString& password = kAgentPassword);
    // Waits for a link status record with this detail after the ones already
    // matched; true when it came.
    bool await_status(const QString& detail, std::chrono::milliseconds timeout = 5s);
    // "подписан" is reported when the subscription is requested, not when the
    // broker has it: probe with commands of unknown type until one is
    // acknowledged, consuming those acknowledgements.
    void await_subscribed(ServiceClient& service);
    bool ever_connected() const;
    std::string last_detail() const;
    std::unique_ptr<ServiceClient> service_for(int port);

    std::unique_ptr<MqttLink> link;
    std::string device;
    mqtt::Topics topics;
    std::vector<Record> statuses;
    std::vector<Record> commands;
    std::vector<bool> command_on_ui_thread;
    std::size_t matched_statuses = 0;
};

}  // namespace tavrelo::mqtt_testing
