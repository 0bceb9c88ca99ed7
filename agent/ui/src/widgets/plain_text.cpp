#include "tavrelo/ui/widgets/plain_text.hpp"

#include <QLabel>
#include <QTextDocument>

namespace tavrelo {
namespace {

bool reorders_text(char32_t c) {
    // LRE..RLO and LRI..PDI: a name ending in one of them turns the rest
    // of the line around.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(char32_t c, int width) {
    return QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(width, QChar('0'));
}

}  // namespace

QString visible_controls(const QString& text, bool keep_line_breaks) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == '\n')
            shown += keep_line_breaks ? QStringLiteral("\n") : QStringLiteral("\\n");
        else if (c == '\r')
            shown += QStringLiteral("\\r");
        else if (c == '\t')
            shown += QStringLiteral("\\t");
        else if (c < 0x20 || c == 0x7F)
            shown += QStringLiteral("\\x") + hex(c, 2);
        else if ((c >= 0x80 && c < 0xA0) || reorders_text(c))
            shown += QStringLiteral("\\u{") + hex(c, 4) + QChar('}');
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

QString outside_text(const std::string& utf8) {
    return visible_controls(QString::fromStdString(utf8));
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* plain_label(QWidget* parent) {
    return plain_label(QString(), parent);
}

QString plain_tooltip(const QString& text) {
    // Escaped and inside <p>: what Qt would render is the text as it is.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace tavrelo
