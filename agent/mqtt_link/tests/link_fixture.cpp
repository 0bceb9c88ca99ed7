/*
 * Lets one thread wait for MQTT results while the Qt event loop keeps running, so the link under
 * test can work during a wait. The timed waits rest on pump_until, which alternates a condition
 * with a short turn of the loop. LinkTest stores what the link signals in vectors, and
 * await_status reads them through a cursor, so a test must wait for statuses in the order they
 * occur.
 */
#include "link_fixture.hpp"

#include <QCoreApplication>

#include <stdexcept>

namespace tavrelo::mqtt_testing {

TestBroker& shared_broker() {
    // Built on the first call and kept until the process exits, so retained messages outlive a
    // test; the per-test device name keeps their topics apart.
    static TestBroker broker;
    return broker;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tested before the deadline, so a condition that already holds succeeds even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

std::optional<Message> await_message(ServiceClient& service, const std::string& topic,
                                     std::chrono::milliseconds timeout) {
    std::optional<Message> got;
    pump_until(
        [&] {
            got = service.next(topic, 1ms);
            return got.has_value();
        },
        timeout);
    return got;
}

std::vector<Message> gather(ServiceClient& service, const std::string& topic,
                            std::chrono::milliseconds window) {
    pump_for(window);
    return service.collect(topic, 0ms);
}

LinkTest::LinkTest() : link(std::make_unique<MqttLink>()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    device = std::string(info->name());
    // A parameterized test is named like "Name/0", and a slash separates levels in an MQTT topic,
    // so the device becomes "Name-0".
    for (char& c : device) {
        if (c == '/')
            c = '-';
    }
    topics = mqtt::topics_for(device);
    QObject::connect(link.get(), &MqttLink::statusChanged,
                     [this](const Record& status) { statuses.push_back(status); });
    // With no receiver object the lambda runs in the emitting thread, which is what lets the
    // comparison below tell where commands are delivered.
    QObject::connect(link.get(), &MqttLink::command, [this](const Record& command) {
        commands.push_back(command);
        command_on_ui_thread.push_back(QThread::currentThread() ==
                                       QCoreApplication::instance()->thread());
    });
}

LinkTest::~LinkTest() {
    // A test may have reset the link. Disconnecting here, before the members are destroyed, keeps
    // `statuses` alive for the final record.
    if (link)
        link->disconnect_broker();
}

bool LinkTest::connect_link(const QString& password) {
    return connect_link_to("127.0.0.1", QString::number(shared_broker().port()),
                           QString::fromStdString(pki().ca_crt), password);
}

bool LinkTest::connect_link_to(const QString& host, const QString& port, const QString& ca_path,
                               const QString& password) {
    return link->connect_broker(host, port, kAgentUser, password, QString::fromStdString(device),
                                ca_path, "0.4.0");
}

bool LinkTest::await_status(const QString& detail, std::chrono::milliseconds timeout) {
    const std::string wanted = detail.toStdString();
    return pump_until(
        [&] {
            // A match at index 1 moves the cursor to 2, so a second wait for the same text needs a
            // new record. A wait that times out has passed over the records it saw.
            for (; matched_statuses < statuses.size(); ++matched_statuses) {
                if (statuses[matched_statuses].value("detail", "") == wanted) {
                    ++matched_statuses;
                    return true;
                }
            }
            return false;
        },
        timeout);
}

void await_subscription(ServiceClient& service, const mqtt::Topics& topics) {
    // Each round ends after 200 ms of silence, so with no answer at all the 50 probes give up
    // after about 10 s.
    for (int k = 0; k < 50; ++k) {
        const std::string type = "probe-" + std::to_string(k);
        service.publish(topics.cmd, R"({"type": ")" + type + R"("})");
        // Acknowledgements of earlier probes come first, on the same connection.
        while (auto ack = await_message(service, topics.evt, 200ms)) {
            if (ack->payload.find('"' + type + '"') != std::string::npos)
                return;
        }
    }
    throw std::runtime_error("the link never subscribed");
}

void LinkTest::await_subscribed(ServiceClient& service) {
    await_subscription(service, topics);
}

bool LinkTest::ever_connected() const {
    for (const auto& s : statuses) {
        if (s.value("connected", false))
            return true;
    }
    return false;
}

std::string LinkTest::last_detail() const {
    return statuses.empty() ? std::string() : statuses.back().value("detail", "");
}

std::unique_ptr<ServiceClient> LinkTest::service_for(int port) {
    return std::make_unique<ServiceClient>(port,
                                           std::vector<std::string>{topics.status, topics.evt});
}

}  // namespace tavrelo::mqtt_testing
