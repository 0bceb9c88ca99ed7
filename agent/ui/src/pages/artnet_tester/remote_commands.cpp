// The Art-Net tester's part of the service's lighting commands: those the
// screen carries out itself (in the local test they are ignored; refused
// ones are said and reported), those the link's thread already put into the
// stream (the screen catches up with the journal, the table's mapping and
// the service told what went wrong), and a mapping a command brings.
#include <QCheckBox>

#include "command_journal.hpp"
#include "mapping.hpp"
#include "send_failures.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/ui/pages/row.hpp"

namespace tavrelo {
namespace {

using artnet_out::CommandChannel;

const char kFadeWaitsText[] = "ждёт: фейд идёт только с потоком 40 Гц, а поток выключен";

QString fade_line(const artnet_out::LightingCommand& command) {
    return QStringLiteral("с сервера: fade %1 кан. за %2 с")
        .arg(static_cast<qulonglong>(command.channels.size()))
        .arg(qs(json::dump_one_line(config::Json(command.duration_s))));
}

QString levels_line(const std::vector<CommandChannel>& channels) {
    config::Json given = config::Json::array();
    for (const CommandChannel& channel : channels)
        given.push_back(channel.level);
    return QStringLiteral("с сервера: set_levels ") + qs(json::dump_one_line(given));
}

QString failure_detail(const QString& failure) {
    return QStringLiteral("Art-Net: отправка не удалась (%1)").arg(failure);
}

}  // namespace

RemoteOutcome PageArtNet::_on_remote_command(const Record& command) {
    const QString type = qs(record_text(command, "type"));
    if (!_remote_mode()) {
        hub_->log(QStringLiteral("команда с сервера «%1» игнорирована (режим локального теста)")
                      .arg(type),
                  QStringLiteral("info"));
        return {RemoteOutcome::Kind::Ignored, QStringLiteral("игнорирована (режим локального теста)")};
    }
    const std::uint64_t failures_before = failures_->count();
    // What the service is told when the send of its command failed.
    auto sent = [&]() -> RemoteOutcome {
        if (failures_->count() == failures_before)
            return {};
        return {RemoteOutcome::Kind::Failed, failure_detail(failures_->last())};
    };
    if (type == QStringLiteral("blackout")) {
        _blackout();
        hub_->log(QStringLiteral("с сервера: BLACKOUT"), QStringLiteral("cmd"));
        return sent();
    }
    const artnet_out::LightingCheck check = artnet_out::check_lighting_command(command);
    if (!check.command) {
        hub_->log(QStringLiteral("команда с сервера «%1» отклонена: %2").arg(type, qs(check.reason)),
                  QStringLiteral("bad"));
        return {RemoteOutcome::Kind::Rejected, qs(check.reason)};
    }
    const std::vector<CommandChannel>& channels = check.command->channels;
    if (channels.empty())
        return {};
    const bool fade = type == QStringLiteral("fade");
    if (!artnet_mapping::same_channels(_mapping(), channels))
        _adopt_mapping(channels, fade);

    std::vector<double> target;
    for (const CommandChannel& channel : channels)
        target.push_back(channel.level);
    if (fade) {
        stream_->fade(stream_->levels(), target, check.command->duration_s, _stream_hz());
        journal_->command(fade_line(*check.command));
        if (!stream_box_->isChecked())
            return {RemoteOutcome::Kind::Waiting, QString::fromUtf8(kFadeWaitsText)};
        return sent();
    }
    _set_levels(target);
    journal_->command(levels_line(channels));
    return sent();
}

void PageArtNet::_remote_done(const artnet_out::RemoteNotice& notice) {
    using Kind = artnet_out::RemoteNotice::Kind;
    const QString type = qs(notice.type);
    _take_address();  // for the commands after it, as a send by hand does
    if (notice.type == "blackout") {
        _finder_dark();
        _refresh_view();
        if (notice.kind == Kind::Failed)
            failures_->failed(qs(notice.failure), true);
        _show_packets();
        hub_->log(QStringLiteral("BLACKOUT: все каналы погашены (локально)"),
                  QStringLiteral("cmd"));
        _announce();
        hub_->log(QStringLiteral("с сервера: BLACKOUT"), QStringLiteral("cmd"));
    } else if (!notice.command.channels.empty()) {
        const std::vector<CommandChannel>& channels = notice.command.channels;
        if (notice.new_mapping)
            _take_mapping(channels);
        if (notice.type == "fade") {
            journal_->command(fade_line(notice.command));
        } else {
            if (notice.kind == Kind::Failed)
                failures_->failed(qs(notice.failure), false);
            _show_packets();
            _announce();
            journal_->command(levels_line(channels));
        }
    }
    if (notice.kind == Kind::Failed)
        emit remoteReport(type, failure_detail(failures_->last()));
    else if (notice.kind == Kind::Waiting)
        emit remoteReport(type, QString::fromUtf8(kFadeWaitsText));
}

void PageArtNet::_adopt_mapping(const std::vector<CommandChannel>& channels, bool keep_levels) {
    std::vector<double> levels = artnet_out::adopted_levels(
        stream_->mapped_slots(), stream_->levels(), channels, keep_levels);
    _take_mapping(channels);
    stream_->set_mapping(artnet_mapping::slots_of(_mapping()), std::move(levels));
}

void PageArtNet::_take_mapping(const std::vector<CommandChannel>& channels) {
    mapping_ = artnet_mapping::mapping_of(channels);
    own_mapping_ = true;
    // The table follows at the screen's pace: a service alternating
    // mappings refills it at most that often.
    table_stale_ = true;
}

void PageArtNet::_set_levels(std::vector<double> levels) {
    stream_->set_levels(std::move(levels));
    _send_current();
}

}  // namespace tavrelo
