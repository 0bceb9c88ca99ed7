/*
 * Pins the exact text of the status and event messages: a builder makes the JSON, dump_one_line
 * turns it into one line, and the result is compared with a literal. Member order, spacing, number
 * form and unescaped Cyrillic are therefore all part of what is checked. snapshot() supplies the
 * nested input for the status cases, while the event and failure-text cases make their own.
 */
#include "tavrelo/mqtt_link/payloads.hpp"

#include <string>

#include <gtest/gtest.h>

#include "tavrelo/utf8_text.hpp"

namespace tavrelo::mqtt {
namespace {

using json::dump_one_line;

TEST(Topics, NameTheDevice) {
    const Topics t = topics_for("K7QF2M");
    EXPECT_EQ(t.cmd, "tavrelo/agent/K7QF2M/cmd");
    EXPECT_EQ(t.status, "tavrelo/agent/K7QF2M/status");
    EXPECT_EQ(t.evt, "tavrelo/agent/K7QF2M/evt");
    EXPECT_EQ(client_id_for("agent"), "tavrelo-agent-agent");
    // A broker hands a retained message to every later subscriber, which suits a current state; a
    // retained command or event would arrive again as if it were new.
    EXPECT_TRUE(is_retained_topic(t.status));
    EXPECT_FALSE(is_retained_topic(t.evt));
    EXPECT_FALSE(is_retained_topic(t.cmd));
}

// Members are assigned in the order the expected text lists them, so moving a line here changes
// the online message below.
Json snapshot() {
    Json spectrometer = Json::object();
    spectrometer["connected"] = true;
    spectrometer["port"] = "/dev/ttyUSB0";
    spectrometer["model"] = "HPCS-330Pro";
    spectrometer["range_nm"] = {380.0, 780.0};
    spectrometer["name"] = nullptr;
    Json artnet = Json::object();
    artnet["host"] = "127.0.0.1";
    artnet["universe"] = 0;
    artnet["stream"] = false;
    artnet["hz"] = 0;
    artnet["packets"] = 12;
    artnet["mode"] = "локальный тест";
    Json s = Json::object();
    s["spectrometer"] = spectrometer;
    s["artnet"] = artnet;
    s["capabilities"] = {"measure", "artnet"};
    return s;
}

TEST(StatusMessage, FixedMembersThenSnapshotOnlyWhenOnline) {
    // online, device, app (always "agent"), version: exactly these when offline.
    EXPECT_EQ(dump_one_line(status_message(false, "dev", "0.4.0", snapshot())),
              R"({"online": false, "device": "dev", "app": "agent", "version": "0.4.0"})");
    // An empty object adds no members, and neither does the null snapshot below; an empty version
    // is still sent as "" rather than left out.
    EXPECT_EQ(dump_one_line(status_message(true, "dev", "", Json::object())),
              R"({"online": true, "device": "dev", "app": "agent", "version": ""})");
    EXPECT_EQ(dump_one_line(status_message(true, "dev", "0.4.0", Json())),
              R"({"online": true, "device": "dev", "app": "agent", "version": "0.4.0"})");
    EXPECT_EQ(
        dump_one_line(status_message(true, "dev", "0.4.0", snapshot())),
        R"({"online": true, "device": "dev", "app": "agent", "version": "0.4.0", )"
        R"("spectrometer": {"connected": true, "port": "/dev/ttyUSB0", )"
        R"("model": "HPCS-330Pro", "range_nm": [380.0, 780.0], "name": null}, )"
        R"("artnet": {"host": "127.0.0.1", "universe": 0, "stream": false, "hz": 0, )"
        R"("packets": 12, "mode": "локальный тест"}, "capabilities": ["measure", "artnet"]})");
}

TEST(Events, SpectrumAndTypedEventInOrder) {
    Json metrics = Json::object();
    metrics["peak_nm"] = 450.0;
    metrics["cct"] = 6502.4;
    // A metric without a value stays in the message as null, so its key is present either way.
    metrics["ra"] = nullptr;
    // Whole floats keep ".0"; the summary goes through unchanged.
    EXPECT_EQ(
        dump_one_line(spectrum_event({380.0, 380.5}, {0.0, 1e-05}, metrics, "2026-12-15T11:42:34")),
        R"({"type": "spectrum", "nm": [380.0, 380.5], "vals": [0.0, 1e-05], )"
        R"("metrics": {"peak_nm": 450.0, "cct": 6502.4, "ra": null}, )"
        R"("measured_at": "2026-12-15T11:42:34"})");
    EXPECT_EQ(dump_one_line(typed_event("measure", "спектрометр не подключён")),
              R"({"type": "measure", "detail": "спектрометр не подключён"})");
    // With no detail given, the member is still written, as an empty string.
    EXPECT_EQ(dump_one_line(typed_event("x")), R"({"type": "x", "detail": ""})");
}

TEST(ConnectFailureDetail, JoinsKindAndMessageCutTo160Characters) {
    EXPECT_EQ(connect_failure_detail("NetworkError", "Connection refused"),
              "NetworkError: Connection refused");
    // Each "ё" takes two bytes in UTF-8. The prefix "TLSError: " uses 10 of the 160 characters, so
    // 150 of the 300 letters remain: 310 bytes, where a limit counted in bytes would stop at 160.
    std::string long_message;
    for (int i = 0; i < 300; ++i)
        long_message += "ё";
    const std::string detail = connect_failure_detail("TLSError", long_message);
    EXPECT_EQ(cut_code_points(detail, 1000), detail);
    EXPECT_EQ(detail.rfind("TLSError: ёё", 0), 0u);
    EXPECT_EQ(detail.size(), 10u + 150u * 2u);  // 10 ASCII + 150 two-byte characters
}

}  // namespace
}  // namespace tavrelo::mqtt
