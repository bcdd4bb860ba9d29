#include "frames/mqtt/mqtturl.h"

#include "tests/support/qtprinters.h"
#include "tests/support/tablerows.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace Vantrel::Test {
namespace {

using Vantrel::Test::operator<<;

struct UrlRow
{
    std::string name;
    QString text;
    // A good URL: what it holds. A bad one: a part of the message.
    bool tls = false;
    QString host;
    int port = 0;
    QString user;
    QString password;
    bool hasPassword = false;
    QString prefix;
    QString error = {};
};

class MqttUrlTest : public ::testing::TestWithParam<UrlRow>
{};

TEST_P(MqttUrlTest, Parses)
{
    const UrlRow &row = GetParam();
    QString error = QStringLiteral("left over");
    const std::optional<MqttUrl> url = MqttUrl::parse(row.text, error);
    if (!row.error.isEmpty()) {
        ASSERT_FALSE(url.has_value());
        EXPECT_TRUE(error.contains(row.error)) << error.toStdString();
        // Not even a piece of it.
        for (const QString &piece : row.password.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            EXPECT_FALSE(error.contains(piece)) << "the message repeats the password: " << error.toStdString();
        return;
    }
    ASSERT_TRUE(url.has_value()) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(url->isValid());
    EXPECT_EQ(url->tls(), row.tls);
    EXPECT_EQ(url->host(), row.host);
    EXPECT_EQ(url->port(), row.port);
    EXPECT_EQ(url->user(), row.user);
    EXPECT_EQ(url->password(), row.password);
    EXPECT_EQ(url->hasPassword(), row.hasPassword);
    EXPECT_EQ(url->prefix(), row.prefix);
    EXPECT_FALSE(url->toDisplayString().contains(QStringLiteral("s3cr%t"))) << "the display form shows the password";
}

const UrlRow rows[] = {
    // name, text, tls, host, port, user, password, hasPassword, prefix
    {"Plain", "mqtt://broker.lan/vantrel", false, "broker.lan", 1883, "", "", false, "vantrel"},
    {"TlsDefaultPort", "mqtts://broker.lan/vantrel", true, "broker.lan", 8883, "", "", false, "vantrel"},
    {"SchemeAnyCase", "MQTT://broker/p", false, "broker", 1883, "", "", false, "p"},
    {"Port", "mqtt://10.0.0.5:1884/home/radar", false, "10.0.0.5", 1884, "", "", false, "home/radar"},
    {"UserOnly", "mqtt://anna@broker/p", false, "broker", 1883, "anna", "", false, "p"},
    {"UserAndEmptyPassword", "mqtt://anna:@broker/p", false, "broker", 1883, "anna", "", true, "p"},
    {"PercentDecoded", "mqtts://an%40na:s3cr%25t%3A%2F@broker:8884/p", true, "broker", 8884, "an@na", "s3cr%t:/", true,
     "p"},
    {"UnencodedAtInPassword", "mqtt://anna:p@ss@broker/p", false, "broker", 1883, "anna", "p@ss", true, "p"},
    {"Utf8Password", "mqtt://anna:%C3%A4%E2%82%AC@broker/p", false, "broker", 1883, "anna", "ä€", true, "p"},
    {"Ipv6", "mqtt://[::1]:1999/p", false, "::1", 1999, "", "", false, "p"},
    {"Empty", "", false, "", 0, "", "", false, "", "is empty"},
    {"NoScheme", "broker/p", false, "", 0, "", "", false, "", "no scheme"},
    {"UnknownScheme", "http://broker/p", false, "", 0, "", "", false, "", "unknown scheme \"http\""},
    {"NoHost", "mqtt:///p", false, "", 0, "", "", false, "", "no host"},
    {"NoHostAfterUser", "mqtt://anna:s3cr%25t@:1883/p", false, "", 0, "", "s3cr%t", false, "", "no host"},
    {"PortNotNumber", "mqtt://broker:abc/p", false, "", 0, "", "", false, "", "bad port \"abc\""},
    {"PortEmpty", "mqtt://broker:/p", false, "", 0, "", "", false, "", "bad port \"\""},
    {"PortZero", "mqtt://broker:0/p", false, "", 0, "", "", false, "", "bad port \"0\""},
    {"PortTooLarge", "mqtt://broker:65536/p", false, "", 0, "", "", false, "", "bad port \"65536\""},
    {"PortSigned", "mqtt://broker:+80/p", false, "", 0, "", "", false, "", "bad port \"+80\""},
    {"NoPrefix", "mqtt://broker", false, "", 0, "", "", false, "", "no topic prefix"},
    {"EmptyPrefix", "mqtt://broker:1883/", false, "", 0, "", "", false, "", "no topic prefix"},
    {"PlusInPrefix", "mqtt://broker/a/+/b", false, "", 0, "", "", false, "", "wildcard"},
    {"HashInPrefix", "mqtt://broker/a/#", false, "", 0, "", "", false, "", "wildcard"},
    {"LeadingSlash", "mqtt://broker//a", false, "", 0, "", "", false, "", "begins or ends with '/'"},
    {"TrailingSlash", "mqtt://broker/a/b/", false, "", 0, "", "", false, "", "begins or ends with '/'"},
    {"BadPercent", "mqtt://an%4xna@broker/p", false, "", 0, "", "", false, "", "percent-encoding"},
    {"EmptyUser", "mqtt://:s3cr%25t@broker/p", false, "", 0, "", "s3cr%t", false, "", "no user name"},
    {"OpenBracket", "mqtt://[::1/p", false, "", 0, "", "", false, "", "'[' without ']'"},
    // A '/' in the password: never read as a port, a host or a prefix, nor repeated.
    {"SlashInPassword", "mqtt://anna:qz/vk@broker/p", false, "", 0, "", "qz/vk", false, "", "written %2F"},
    {"SlashInPasswordLikeAPort", "mqtt://anna:123/x@broker/p", false, "", 0, "", "123/x", false, "", "written %2F"},
};

INSTANTIATE_TEST_SUITE_P(Urls, MqttUrlTest, ::testing::ValuesIn(rows), RowName());

} // namespace
} // namespace Vantrel::Test
