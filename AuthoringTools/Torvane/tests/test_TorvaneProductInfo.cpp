/*
 * Checks the texts by which the program names itself and the web addresses it builds from a stored
 * host setting. The fixture clears the language and web settings around each test, so a test that
 * needs an address stores a host first. The translation in force then decides the language part of
 * the product code and can replace that host. The updates address joins both halves, carrying the
 * product version code and the system code in its query.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

#include <sys/utsname.h>

namespace {

class TorvaneProductInfoTest : public ::testing::Test
{
protected:
    // Clearing on both sides keeps a host left by an earlier run out of the test, and this test's
    // host out of the next one.
    void SetUp() override { clear_language_and_web_settings(); }
    void TearDown() override { clear_language_and_web_settings(); }

    static void configure_host(const QString& host)
    {
        // The temporary QSettings writes to the application's default store, where other
        // default-constructed QSettings objects in the process see the value at once.
        QSettings().setValue(QStringLiteral("WebAddresses/ProductHost"), host);
    }
};

TEST_F(TorvaneProductInfoTest, FixedTexts)
{
    // German is in force so that the texts below are shown not to depend on the language; only the
    // name asked for with true gains the language suffix.
    ScopedTestTranslation german(true);
    EXPECT_EQ(TorvaneProductInfo::inq_product_name(false), QLatin1String("Torvane"));
    EXPECT_EQ(TorvaneProductInfo::inq_product_name(true), QLatin1String("Torvane (Deutsch)"));
    EXPECT_EQ(TorvaneProductInfo::inq_product_prefix(), QLatin1String("TV"));
    EXPECT_EQ(TorvaneProductInfo::inq_short_version(), QLatin1String("3.5.1"));
    EXPECT_EQ(TorvaneProductInfo::inq_configuration_version(), QLatin1String("3.5"));
    EXPECT_EQ(TorvaneProductInfo::inq_application_version(), QLatin1String("3.5.1.0"));
}

// Identity and addresses without a translation and with the German one, whose "QObject"
// context also names a host of its own for the configured one.
struct IdentityRow
{
    bool german;
    const char* product_code;
    // The product code, a hyphen and the short version: "TV-L-de" with "3.5.1" gives
    // "TV-L-de-3.5.1".
    const char* version_code;
    const char* base;
    const char* support;
    const char* forum;
    double text_scale;
};

TEST_F(TorvaneProductInfoTest, IdentityAndAddressesFollowTheTranslation)
{
    const IdentityRow rows[] = {
        {false, "TV-L-en", "TV-L-en-3.5.1", "https://products.example.org/", "https://products.example.org/support/",
         "https://products.example.org/forum/", 1.0},
        {true, "TV-L-de", "TV-L-de-3.5.1", "https://produkte.example.org/de/",
         "https://produkte.example.org/de/support/", "https://produkte.example.org/de/forum/", 1.25},
    };
    // Set once for both rows, so the German row's different host can only come from the
    // translation.
    configure_host(QStringLiteral("products.example.org"));
    for (const IdentityRow& row : rows) {
        SCOPED_TRACE(row.german);
        ScopedTestTranslation translation(row.german);
        // Must hold for the English row too, where no German translation is requested.
        ASSERT_TRUE(translation.loaded());
        EXPECT_EQ(TorvaneAppConfig::inq_language_code(), QLatin1String(row.german ? "de" : "en"));
        EXPECT_EQ(TorvaneProductInfo::inq_product_code(), QLatin1String(row.product_code));
        EXPECT_EQ(TorvaneProductInfo::inq_product_version_code(), QLatin1String(row.version_code));
        EXPECT_EQ(TorvaneAppConfig::inq_base_url_string(), QLatin1String(row.base));
        EXPECT_EQ(TorvaneAppConfig::inq_base_url(), QUrl(QLatin1String(row.base)));
        EXPECT_EQ(TorvaneAppConfig::inq_support_url().toString(), QLatin1String(row.support));
        EXPECT_EQ(TorvaneAppConfig::inq_forum_url().toString(), QLatin1String(row.forum));
        EXPECT_FALSE(TorvaneAppConfig::inq_support_url().hasQuery());
        EXPECT_DOUBLE_EQ(TorvaneAppConfig::inq_text_scale(), row.text_scale);
        EXPECT_EQ(TorvaneProductInfo::inq_product_name(false), QLatin1String("Torvane"));
    }
}

TEST_F(TorvaneProductInfoTest, UpdatesAddressCarriesProductSystemAndHelperVersions)
{
    configure_host(QStringLiteral("products.example.org"));
    const QUrl updates = TorvaneAppConfig::inq_updates_url();
    // The query is stripped here so that the path is compared alone; its items are checked one by
    // one below.
    EXPECT_EQ(updates.adjusted(QUrl::RemoveQuery).toString(), QLatin1String("https://products.example.org/updates/"));

    const QList<QPair<QString, QString>> items = QUrlQuery(updates).queryItems(QUrl::FullyDecoded);
    ZRawImageLoader loader;
    const char* raw_version = loader.inq_version();
    // Asserted because the indexing below needs these items; the third is present only when the
    // image loader reports a version.
    ASSERT_EQ(items.size(), raw_version != nullptr ? 3 : 2);
    EXPECT_EQ(items[0].first, QLatin1String("p"));
    EXPECT_EQ(items[0].second, QLatin1String("TV-L-en-3.5.1"));
    EXPECT_EQ(items[1].first, QLatin1String("o"));
    EXPECT_EQ(items[1].second, TorvaneAppConfig::inq_os_code());
    if (raw_version != nullptr) {
        EXPECT_EQ(items[2].first, QLatin1String("r"));
        EXPECT_EQ(items[2].second, QString::fromUtf8(raw_version).trimmed());
    }
}

TEST_F(TorvaneProductInfoTest, OperatingSystemCodeIsThreeBytesInBase36)
{
    const QString code = TorvaneAppConfig::inq_os_code();
    // Checked by character because toUInt in base 36 would also accept capitals. An empty code
    // passes this loop but fails the conversion below.
    for (const QChar c : code)
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')));
    bool ok = false;
    const unsigned value = code.toUInt(&ok, 36);
    ASSERT_TRUE(ok);
    // Left unmasked, so the comparison below also proves that nothing lies above the third byte.
    const unsigned marker = value >> 16;
    const unsigned version = (value >> 8) & 0xFFu;
    const unsigned check = value & 0xFFu;
    EXPECT_EQ(marker, 0x41u); // the 64-bit flag is set
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // atoi stops at the first non-digit, so a release of "6.8.0" counts as 6.
    EXPECT_EQ(version, static_cast<unsigned>(std::atoi(names.release)) & 0xFFu);
    // With marker 0x41 and version 6: 65 * 31 + 6 * 7 = 2057, or 0x809; XOR with 0xA5 gives 0x8AC,
    // and the low byte kept is 0xAC.
    EXPECT_EQ(check, ((marker * 31u + version * 7u) ^ 0xA5u) & 0xFFu);
}

TEST_F(TorvaneProductInfoTest, WithoutAConfiguredHostThereIsNoAddress)
{
    // A host of blanks only must count as no host, not yield an address with blanks in it.
    for (const char* host : {"", "   "}) {
        configure_host(QLatin1String(host));
        EXPECT_FALSE(TorvaneAppConfig::is_web_configured());
        EXPECT_TRUE(TorvaneAppConfig::inq_base_url_string().isEmpty());
        EXPECT_TRUE(TorvaneAppConfig::inq_support_url().isEmpty());
        EXPECT_TRUE(TorvaneAppConfig::inq_forum_url().isEmpty());
        EXPECT_TRUE(TorvaneAppConfig::inq_updates_url().isEmpty());
    }
    clear_language_and_web_settings();
    EXPECT_FALSE(TorvaneAppConfig::is_web_configured());
    EXPECT_TRUE(TorvaneAppConfig::inq_updates_url().isEmpty());
}

} // namespace
