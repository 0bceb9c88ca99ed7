#include "tavrelo/config/config_store.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tavrelo/config/config_error.hpp"

namespace tavrelo::config {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The service section's broker password when the tree can hold one.
Json* password_slot(Json& cfg) {
    if (!cfg.is_object())
        return nullptr;
    const auto service = cfg.find("service");
    if (service == cfg.end() || !service->is_object())
        return nullptr;
    return &(*service)["mqtt_pass"];
}

const Json* password_slot(const Json& cfg) {
    if (!cfg.is_object())
        return nullptr;
    const auto service = cfg.find("service");
    if (service == cfg.end() || !service->is_object())
        return nullptr;
    const auto pass = service->find("mqtt_pass");
    return pass == service->end() ? nullptr : &*pass;
}

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path home, CredentialStore& secrets)
    : home_(std::move(home)), config_path_(home_ / "agent.json"), secrets_(secrets) {}

Json ConfigStore::load() {
    Json cfg = deep_merge(DEFAULTS(), parse_config_text(read_file(config_path_)));
    Json* pass = password_slot(cfg);
    if (pass == nullptr)
        return cfg;  // a "service" that is no object: nothing to do

    if (pass->is_string() && !pass->get<std::string>().empty()) {
        // A password left in the file by an older version: move it to the
        // credential store and rewrite the file without it. Either step may
        // fail; the password then simply stays in memory for this run.
        if (secrets_.write(pass->get<std::string>()))
            stored_ = pass->get<std::string>();
        try {
            save(cfg);
        } catch (const std::exception&) {
        }
        return cfg;
    }
    stored_ = secrets_.read();
    *pass = stored_.value_or(std::string());
    return cfg;
}

void ConfigStore::save(const Json& cfg) {
    std::error_code ec;
    std::filesystem::create_directories(home_, ec);
    if (ec) {
        throw ConfigError(ConfigErrorKind::CreateDirectory,
                          "не удалось создать папку " + home_.string() + ": " + ec.message());
    }
    sync_password(cfg);
    write_atomically(config_file_text(cfg));
}

void ConfigStore::sync_password(const Json& cfg) {
    const Json* pass = password_slot(cfg);
    // Only a usable string speaks for the password; a damaged tree must not
    // delete what the operator stored.
    if (pass == nullptr || !pass->is_string())
        return;
    const std::string wanted = pass->get<std::string>();
    if (!stored_)
        stored_ = secrets_.read();
    if (!stored_ || *stored_ == wanted)
        return;
    const bool done = wanted.empty() ? secrets_.remove() : secrets_.write(wanted);
    if (done)
        stored_ = wanted;
}

void ConfigStore::write_atomically(const std::string& text) {
    const std::filesystem::path tmp = home_ / "agent.json.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (out)
            out.flush();
        if (!out) {
            throw ConfigError(ConfigErrorKind::WriteFile,
                              "не удалось записать " + tmp.string() + ": " + std::strerror(errno));
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, config_path_, ec);
    if (ec) {
        throw ConfigError(ConfigErrorKind::Rename,
                          "не удалось заменить " + config_path_.string() + ": " + ec.message());
    }
}

}  // namespace tavrelo::config
