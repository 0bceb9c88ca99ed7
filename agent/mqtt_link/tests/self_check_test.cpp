/*
 * Expects the link's self-check not to throw and the library version to be three dot-separated
 * numbers, the first without a leading zero.
 */
#include "tavrelo/mqtt_link/self_check.hpp"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace tavrelo::mqtt_link {
namespace {

TEST(SelfCheck, PassesWithoutNetworkAndNamesTheLibraryVersion) {
    EXPECT_NO_THROW(self_check());
    const QRegularExpression form(QStringLiteral(R"(^[1-9]\d*\.\d+\.\d+$)"));
    EXPECT_TRUE(form.match(QString::fromStdString(library_version())).hasMatch())
        << library_version();
}

}  // namespace
}  // namespace tavrelo::mqtt_link
