// Russian counted texts as the install pages show them: the unit's form follows the
// count (1 and 21 singular, 2 to 4 genitive, 5 and the teens plural), and the
// sentences they are put into keep reading right whatever form comes in. Sentences
// joined into one text take no space after a Chinese or Japanese full stop.
#include <gtest/gtest.h>

#include <string>

#include "app/Installer-f/utils/ins_text_helpers.h"
#include "core/utils/TRN_translate.h"

namespace {

class RussianCounts : public ::testing::Test {
protected:
    void SetUp() override { TRN_load_language(3); }
    void TearDown() override { TRN_use_english(); }
};

TEST_F(RussianCounts, DurationsAndRatesFor1_2_5And21) {
    ASSERT_EQ(TRN_get_current_language(), 3);
    struct row {
        std::string (*text)(double);
        double value;
        const char* expected;
    } rows[] = {
        {duration_text, 1, "1 секунда"},         {duration_text, 2, "2 секунды"},
        {duration_text, 5, "5 секунд"},          {duration_text, 21, "21 секунда"},
        {duration_text, 11, "11 секунд"},        {duration_text, 101, "101 секунда"},
        {duration_text, 2 * 60, "2 минуты"},     {duration_text, 5 * 60, "5 минут"},
        {duration_text, 21 * 60, "21 минута"},   {duration_text, 111 * 60 - 1, "110 минут"},
        {duration_text, 2 * 3600, "2 часа"},     {duration_text, 5 * 3600, "5 часов"},
        {duration_text, 21 * 3600, "21 час"},    {duration_text, 24 * 3600, "24 часа"},
        {rate_text, 1, "1 килобайт/с"},          {rate_text, 2, "2 килобайта/с"},
        {rate_text, 5, "5 килобайт/с"},          {rate_text, 21, "21 килобайт/с"},
        {rate_text, 1.9, "1 килобайт/с"},        {rate_text, 12, "12 килобайт/с"},
    };
    for (const row& r : rows) EXPECT_EQ(r.text(r.value), r.expected) << r.value;
}

// The install page's sentence with its three counted parts, as the install step
// builds it: time left, total rate and the number of servers.
TEST_F(RussianCounts, TheInstallPageSentenceForEachServerCount) {
    struct row {
        int servers;
        double seconds, rate;
        const char* expected;
    } rows[] = {
        {1, 1, 1,
         "Оставшееся время установки: примерно 1 секунда; загрузка со скоростью 1 килобайт/с с 1 сервера загрузки."},
        {2, 2 * 60, 2,
         "Оставшееся время установки: примерно 2 минуты; загрузка со скоростью 2 килобайта/с с 2 серверов "
         "загрузки."},
        {5, 5 * 3600, 5,
         "Оставшееся время установки: примерно 5 часов; загрузка со скоростью 5 килобайт/с с 5 серверов загрузки."},
        {21, 21 * 60, 21,
         "Оставшееся время установки: примерно 21 минута; загрузка со скоростью 21 килобайт/с с 21 сервера "
         "загрузки."},
    };
    for (const row& r : rows) {
        const std::string sentence = TRN_substitute(
            TRN_translate_plural(r.servers,
                                 "About %1:time% left in the install, downloading at %2:rate% from %3:number% "
                                 "download server.",
                                 "About %1:time% left in the install, downloading at %2:rate% from %3:number% "
                                 "download servers."),
            duration_text(r.seconds), rate_text(r.rate), number_text(r.servers));
        EXPECT_EQ(sentence, r.expected) << r.servers;
    }
}

TEST(SentencesText, ASpaceExceptAfterAFullWidthStop) {
    struct row {
        const char* first;
        const char* second;
        const char* joined;
    } rows[] = {
        {"There was a problem.", "Try again.", "There was a problem. Try again."},
        {"\u66F4\u65B0\u65F6\u51FA\u73B0\u95EE\u9898\u3002", "\u8BF7\u91CD\u8BD5\u3002",
         "\u66F4\u65B0\u65F6\u51FA\u73B0\u95EE\u9898\u3002\u8BF7\u91CD\u8BD5\u3002"},
        {"\u4E2D\u6B62\u3057\u307E\u3059\u304B\uFF1F", "\u306F\u3044", "\u4E2D\u6B62\u3057\u307E\u3059\u304B\uFF1F\u306F\u3044"},
        {"\u6CE8\u610F\uFF01", "\u6587", "\u6CE8\u610F\uFF01\u6587"},
        // A Japanese sentence ending in a half-width stop, and a Russian one, keep the space.
        {"\u5B8C\u4E86.", "\u6587", "\u5B8C\u4E86. \u6587"},
        {"\u041E\u0448\u0438\u0431\u043A\u0430.", "\u0421\u043D\u043E\u0432\u0430.",
         "\u041E\u0448\u0438\u0431\u043A\u0430. \u0421\u043D\u043E\u0432\u0430."},
    };
    for (const row& r : rows) EXPECT_EQ(sentences_text(r.first, r.second), r.joined) << r.first;
}

}  // namespace
