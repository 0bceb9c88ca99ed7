#include "send_failures.hpp"

#include <QCheckBox>

#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

void SendFailures::failed(const QString& what, bool always_report) {
    ++count_;
    last_ = what;
    // The operator ticked the stream again since the last failure: this is
    // a new one, however long the error has lasted.
    const bool news = !in_error_ || stream_box_->isChecked();
    in_error_ = true;
    if (stream_box_->isChecked())
        stream_box_->setChecked(false);  // pauses the stream and announces
    if (news || always_report) {
        hub_->log(QStringLiteral("Art-Net: отправка не удалась (%1) — проверьте адрес узла/сеть; "
                                 "поток приостановлен")
                      .arg(what),
                  QStringLiteral("bad"));
    }
}

}  // namespace tavrelo
