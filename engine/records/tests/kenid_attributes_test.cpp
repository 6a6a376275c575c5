// The record-ID attribute table: its text, the entry look-up and the letters.
#include <gtest/gtest.h>

#include "records/kenid_attributes.h"

namespace records {
namespace {

Telegram request(std::uint16_t ken) {
    Telegram t;
    t.Ken = ken;
    return t;
}

TEST(KenIdTable, HoldsThe201EntriesInOrder) {
    const std::string& text = KenIdTable();
    ASSERT_EQ(text.size(), 201u * 10);
    EXPECT_EQ(text.substr(0, 20), "#0002NAAMN#0005NAAMN");
    EXPECT_EQ(text.substr(text.size() - 10), "#0914NANDN");
    int previous = -1;
    for (std::size_t i = 0; i < text.size(); i += 10) {
        ASSERT_EQ(text[i], '#');
        const int id = std::stoi(text.substr(i + 1, 4));
        EXPECT_GT(id, previous);
        previous = id;
        EXPECT_EQ(text[i + 9], 'N');
    }
    // Built once: every call gives the same text.
    EXPECT_EQ(&KenIdTable(), &text);
}

TEST(KenIdTable, EntriesAndLetters) {
    std::string entry;
    EXPECT_EQ(KenIdEntry(KenIdTable(), request(206), entry), 0);
    EXPECT_EQ(entry, "0206WAADN");
    EXPECT_EQ(KenIdEntry(KenIdTable(), request(999), entry), 1);
    EXPECT_EQ(entry, "xxxxNNNNN");

    struct Case {
        std::uint16_t ken;
        const char* letters;
    };  // K R W D M
    const Case cases[] = {
        {206, "WAADN"}, {240, "NNNWN"}, {999, "NNNNN"},   {2, "NAAMN"},   {271, "KAADN"},
        {278, "YAADN"}, {280, "XAADN"}, {314, "NAAXN"},   {813, "NNAPN"}, {425, "NANRN"},
        {253, "LEEDN"}, {616, "NNKDN"}, {10000, "NNNNN"},
    };
    for (const Case& c : cases) {
        const std::string got = {KenIdAttribute(request(c.ken), 'K'), KenIdAttribute(request(c.ken), 'R'),
                                 KenIdAttribute(request(c.ken), 'W'), KenIdAttribute(request(c.ken), 'D'),
                                 KenIdAttribute(request(c.ken), 'M')};
        EXPECT_EQ(got, c.letters) << c.ken;
    }
    EXPECT_EQ(KenIdAttribute(request(206), 'Q'), 'N');
}

// An engine that has not opened yet looks its IDs up in the empty table:
// no entry, and 'N' for every letter.
TEST(KenIdTable, TheEmptyTableFindsNothing) {
    std::string entry;
    EXPECT_EQ(KenIdEntry("", request(206), entry), 1);
    EXPECT_EQ(entry, "xxxxNNNNN");
    EXPECT_EQ(KenIdAttribute("", request(206), 'D'), 'N');
}

}  // namespace
}  // namespace records
