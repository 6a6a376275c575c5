// The configuration routines called directly: host addresses, the day
// stamp, the connection's configuration and the report of another file.
#include <gtest/gtest.h>

#include "engine/config_items.h"
#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine_test_support.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine_testing::fileBytes;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConfigItemsTest : public ::testing::Test {
protected:
    // These tests call the routines without the command frame, so the set-up is done here. The
    // order matters: the file must exist first, and the read takes its path from config.ini_file,
    // so it follows the folder set-up.
    void SetUp() override {
        engine_testing::installDefaultIni();
        engine::setupDataFolder(eng(), "kQVela.ini");
        engine::readkQIni(eng(), eng().config.ini_file);
    }
};

struct AddressCase {
    const char* base;
    int n;
    const char* device;
    const char* baseAddress;
};

TEST_F(ConfigItemsTest, DeviceAndBaseAddresses) {
    // The device address adds n to the last number and fills it to three digits, the base address
    // subtracts n and fills nothing: 10 with n = 5 gives 015 and 5. The sums are not wrapped into
    // 0..255, so 250 + 10 is 260. An address of three parts counts its last number as 0.
    const AddressCase cases[] = {
        {"192.168.100.10", 5, "192.168.100.015", "192.168.100.5"},
        {"10.0.0.1", 0, "10.0.0.001", "10.0.0.1"},
        {"10.0.0.250", 10, "10.0.0.260", "10.0.0.240"},
        {"127.0.0.1", 63, "127.0.0.064", "127.0.0.-62"},
        {"127.0.0", 1, "127.0.0.001", "127.0.0.-1"},
    };
    for (const auto& c : cases) {
        eng().config.ip_offset = c.base;
        EXPECT_EQ(engine::DeviceIpAddress(eng(), c.n), c.device) << c.base << " " << c.n;
        EXPECT_EQ(engine::BaseIpAddress(eng(), c.n), c.baseAddress) << c.base << " " << c.n;
    }
}

TEST_F(ConfigItemsTest, DayStampIsWrittenOnceADay) {
    platform::FakeClock clock;
    platform::LocalTime day{};
    day.year = 2026;
    day.month = 3;
    day.day = 9;
    clock.setLocal(day);
    // Declared after the clock, so it is destroyed first and never refers to a clock that is gone.
    platform::ScopedClock use(clock);
    EXPECT_TRUE(engine::WritePcaSysDate(eng()));
    EXPECT_TRUE(contains(fileBytes(eng().config.ini_file), "PcaSysDate=2026.03.09\r\n"));
    // The same day again: false means that nothing was written.
    EXPECT_FALSE(engine::WritePcaSysDate(eng()));
    day.day = 10;
    clock.setLocal(day);
    EXPECT_TRUE(engine::WritePcaSysDate(eng()));
    EXPECT_TRUE(contains(fileBytes(eng().config.ini_file), "PcaSysDate=2026.03.10\r\n"));
}

TEST_F(ConfigItemsTest, LoadConfigForAConnection) {
    vela_testing::TempDir dir;
    // A value other than the default, so that the 63 below proves LoadConfig resets the settings
    // and does not keep old ones.
    eng().config.device_range = 5;
    // With an address given, a missing file stays missing and the address is used over the
    // defaults. With an empty address, as in the next call, the file is created with the default
    // values.
    engine::LoadConfig(eng(), dir.file("conn.ini"), "127.0.0.9");
    EXPECT_EQ(eng().config.ip_offset, "127.0.0.9");
    EXPECT_EQ(eng().config.device_range, 63);
    EXPECT_FALSE(platform::pathExists(dir.file("conn.ini")));

    engine::LoadConfig(eng(), dir.file("conn.ini"), "");
    EXPECT_TRUE(contains(fileBytes(dir.file("conn.ini")), "ip_offset=192.168.100.10\r\n"));

    platform::writeFile(dir.file("conn.ini"), "[general]\nip_offset=127.0.0.20\ndevice_range=3\n", true);
    // Now the file exists, and its values replace the defaults.
    engine::LoadConfig(eng(), dir.file("conn.ini"), "");
    EXPECT_EQ(eng().config.ip_offset, "127.0.0.20");
    EXPECT_EQ(eng().config.device_range, 3);
}

TEST_F(ConfigItemsTest, HostAddressWrites) {
    engine::ChangeIPAddr(eng(), "127.0.0.30");
    EXPECT_EQ(engine::ReadIPAddr(eng()), "127.0.0.30");
    eng().config.device_range = 12;
    eng().config.first_device = 2;
    engine::WritekQNetIPAddr(eng());
    // Read before the next write, which replaces device_range=12 in the file.
    const std::string ini = fileBytes(eng().config.ini_file);
    EXPECT_TRUE(contains(ini, "device_range=12\r\n"));
    EXPECT_TRUE(contains(ini, "first_device=2\r\n"));
    // Writes the given range to the file only; the engine keeps its own 12.
    engine::WritekQTcpValues(eng(), 40);
    EXPECT_TRUE(contains(fileBytes(eng().config.ini_file), "device_range=40\r\n"));
    EXPECT_EQ(eng().config.device_range, 12);
}

}  // namespace

namespace {

// The separator stays where the last command that split a text set it, and
// it belongs to the engine that ran the command.
TEST_F(ConfigItemsTest, SeparatorStaysWhereTheCommandsLeaveIt) {
    EXPECT_EQ(eng().separator, '\0');
    // Called for its side effect: splitting the address leaves the dot as separator.
    engine::DeviceIpAddress(eng(), 5);
    EXPECT_EQ(eng().separator, '.');
    engine::SetConfig(eng(), engine::kConfigForm, "X1");
    EXPECT_EQ(eng().separator, ';');
    // A new engine starts with its own zero separator although eng() has moved on to the
    // semicolon.
    engine::Engine other;
    EXPECT_EQ(other.separator, '\0');
}

// Two engines in one process share nothing: what one is told, the other
// never sees.
TEST_F(ConfigItemsTest, EnginesKeepTheirOwnState) {
    engine::Engine other;
    // Both engines use the same data folder, so their separation cannot come from working in
    // different places.
    other.config.data_folder = eng().config.data_folder;
    engine::setFunctionMode(other, 4);
    other.config.last_error = 70004;
    EXPECT_EQ(eng().config.FunctionMode, 0);
    EXPECT_EQ(eng().config.last_error, 0);
    EXPECT_EQ(other.config.FunctionMode, 4);
    // Compares addresses, not contents: each engine must own its failures object.
    EXPECT_NE(&other.failures, &eng().failures);
}

}  // namespace
