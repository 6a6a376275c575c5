#include "records/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "record_bytes.h"
#include "records/vl2_codec.h"

namespace records {
namespace {

using testing_bytes::pad;

// Password at 82 (16 characters), WEP key at 185 (26), WPA pass phrase at
// 215 (130); the SSID at 114 and the user name at 98 are not secret.
std::string wirelessLine(const std::string& head = "0003320000000000") {
    std::string line = head + std::string(345 - 16, '0');
    line.replace(82, 6, "geheim");
    line.replace(98, 4, "user");
    line.replace(114, 4, "SSID");
    line.replace(185, 7, "wepkey1");
    line.replace(215, 9, "wpasecret");
    return line;
}

// The CSV command line of the same record: Ken, control word, Abt, Ger, then
// one column per field of the write layout.
std::string wirelessRow(const std::string& id = "332") {
    return id +
           ";x;0;0;1;192.168.1.2;255.255.255.0;192.168.1.1;Waage1;geheim;user;SSID;11;2;1;1;"
           "wepkey1;1;0;1;2;wpasecret";
}

struct MaskCase {
    const char* name;
    std::string text;
    bool sameLength;  // the VL2 form keeps every character in its place
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class SecretsOfEveryForm : public testing::TestWithParam<MaskCase> {};

TEST_P(SecretsOfEveryForm, AreStarredOut) {
    const MaskCase& c = GetParam();
    const std::string masked = maskSecrets(c.text);
    for (const char* secret : {"geheim", "wepkey1", "wpasecret"})
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
    EXPECT_NE(masked.find("user"), std::string::npos) << masked;
    EXPECT_NE(masked.find("SSID"), std::string::npos) << masked;
    if (c.sameLength) {
        EXPECT_EQ(masked.size(), c.text.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SecretsOfEveryForm,
                         testing::Values(MaskCase{"BareVl2", wirelessLine(), true},
                                         MaskCase{"Vl2AsCommandValue", "-VKQC=" + wirelessLine(), true},
                                         MaskCase{"Vl2ToExpand", "-VL2EXPAND=" + wirelessLine(), true},
                                         MaskCase{"Vl2BehindAnotherOption", "-TEST -VKQC=" + wirelessLine(), true},
                                         // A handler reads its line at its keyword's length from the
                                         // start, wherever the keyword stands.
                                         MaskCase{"Vl2AtTheValueOffset", "-TEST1" + wirelessLine() + "-VKQC=", true},
                                         // The header reader takes both IDs as 332.
                                         MaskCase{"Vl2SignedId", "-VKQC=" + wirelessLine("0-03320000000000"), true},
                                         MaskCase{"Vl2IdBeyond16Bits", wirelessLine("0658680000000000"), true},
                                         MaskCase{"CsvSend", "-CSVC=" + wirelessRow(), false},
                                         MaskCase{"CsvConvertOnly", "-VCSV=" + wirelessRow(), false},
                                         MaskCase{"CsvSignedId", "-CSVC=" + wirelessRow("-0332"), false},
                                         MaskCase{"CsvBlankBeforeId", "-CSVC=" + wirelessRow(" 332"), false},
                                         MaskCase{"CsvPlusId", "-CSVC=" + wirelessRow("+332"), false},
                                         MaskCase{"CsvBare", wirelessRow(), false}));

TEST(SecretMask, CoversWholeFieldsWithoutTellingTheirLength) {
    const std::string line = maskSecrets(wirelessLine());
    EXPECT_EQ(line.substr(82, 16), std::string(16, '*'));
    EXPECT_EQ(line.substr(185, 26), std::string(26, '*'));
    EXPECT_EQ(line.substr(215, 130), std::string(130, '*'));
    EXPECT_EQ(line.substr(0, 82), wirelessLine().substr(0, 82));

    // A CSV column shows as many stars as its field is wide.
    const std::string row = maskSecrets("-CSVC=" + wirelessRow());
    EXPECT_NE(row.find(";Waage1;" + std::string(16, '*') + ";user;"), std::string::npos) << row;
    EXPECT_NE(row.find(";" + std::string(26, '*') + ";1;"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 131), ";" + std::string(130, '*'));
}

TEST(SecretMask, LeavesOtherRecordsAndShortTextsAlone) {
    for (const std::string& text :
         {std::string("0002060007000000"
                      "0000"),
          std::string("00033"), std::string("-VKQL=0003320007000000"), std::string("-CSVL=332"),
          std::string("-CSVC=") + wirelessRow("333"), std::string("-CSVC=") + wirelessRow("1332"),
          wirelessLine("0003330000000000"), std::string()})
        EXPECT_EQ(maskSecrets(text), text);
}

TEST(SecretMask, LoggableTextIsOneLine) {
    EXPECT_EQ(loggableText("-VERSION\r\n30000 forged\x1b[2J\x7f"), "-VERSION30000 forged[2J");
    // Masked where the fields stand, then made one line.
    const std::string logged = loggableText("-VKQC=" + wirelessLine().replace(150, 2, "\r\n"));
    EXPECT_EQ(logged.find("wpasecret"), std::string::npos);
    EXPECT_EQ(logged.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(logged.find("geheim"), std::string::npos);
}

// A record masked byte for byte reads back as the line masked by its
// layout: the stars stand on the same fields in both forms.
TEST(SecretMask, AMaskedRecordIsTheMaskedLine) {
    std::string line = wirelessLine();
    Telegram t;
    ASSERT_GT(StmVl2ToBin(line, t), 0);
    const Telegram original = t;
    maskSecretFields(t);
    std::string plain;
    std::string back;
    ASSERT_GT(StmBinToVl2(plain, original), 0);
    ASSERT_GT(StmBinToVl2(back, t), 0);
    EXPECT_NE(plain.find("geheim"), std::string::npos);
    EXPECT_EQ(back, maskSecrets(plain));

    // Records of other IDs keep every byte.
    Telegram other = original;
    other.Ken = 333;
    const Telegram before = other;
    maskSecretFields(other);
    EXPECT_EQ(other.Data, before.Data);
    EXPECT_TRUE(holdsSecrets(332));
    EXPECT_FALSE(holdsSecrets(333));
}

// Every "=" starts a reading; readings of one row cover the same column
// once.
TEST(SecretMask, OverlappingReadingsCoverOnce) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "=332";
    const std::string tail = ";x;0;0;1;;;;;geheim;user";
    EXPECT_EQ(maskSecrets(text + tail), text + ";x;0;0;1;;;;;" + std::string(16, '*') + ";user");
}

}  // namespace
}  // namespace records
