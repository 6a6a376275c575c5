#include "platform/file.h"

#include <gtest/gtest.h>

#include "vela_testing/temp_dir.h"

using namespace platform;

TEST(TextFile, WritesCrLfAndReadsBack) {
    vela_testing::TempDir dir;
    std::string path = dir.file("a.txt");
    ASSERT_TRUE(writeFile(path, "one\ntwo\n", true));
    EXPECT_EQ(*readFile(path), "one\r\ntwo\r\n");
    EXPECT_EQ(*readFile(path, true), "one\ntwo\n");
}

TEST(TextFile, ReadAcceptsBareLfAndKeepsLoneCr) {
    vela_testing::TempDir dir;
    std::string path = dir.file("b.txt");
    ASSERT_TRUE(writeFile(path, "a\nb\r\nc\rd"));
    EXPECT_EQ(*readFile(path, true), "a\nb\nc\rd");
}

TEST(TextFile, GetsSplitsLongLinesLikeFgets) {
    vela_testing::TempDir dir;
    std::string path = dir.file("c.txt");
    ASSERT_TRUE(writeFile(path, "abcdef\r\ngh"));
    File f = File::open(path, "rt");
    EXPECT_EQ(*f.gets(4), "abc");
    EXPECT_EQ(*f.gets(4), "def");
    EXPECT_EQ(*f.gets(4), "\n");
    EXPECT_EQ(*f.gets(4), "gh");
    EXPECT_FALSE(f.gets(4).has_value());
}

TEST(TextFile, CrLfSplitAcrossReadAheadChunks) {
    vela_testing::TempDir dir;
    std::string path = dir.file("d.txt");
    std::string data(8191, 'x');
    data += "\r\nend";
    ASSERT_TRUE(writeFile(path, data));
    std::string back = *readFile(path, true);
    EXPECT_EQ(back.size(), 8191u + 4u);
    EXPECT_EQ(back.substr(8191), "\nend");
}

TEST(File, AppendModeSizeAndTell) {
    vela_testing::TempDir dir;
    std::string path = dir.file("e.log");
    {
        File f = File::open(path, "a+t");
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.size(), 0);
        EXPECT_TRUE(f.write("x\n"));
        EXPECT_EQ(f.size(), 3);
        EXPECT_EQ(f.close(), 0);
    }
    File f = File::open(path, "a+t");
    f.seek(0);
    EXPECT_EQ(*f.gets(256), "x\n");
    EXPECT_TRUE(f.write("y\n"));
    EXPECT_EQ(*readFile(path), "x\r\ny\r\n");
}

TEST(File, InjectedWriteFaultFailsOnlyTheNthWrite) {
    vela_testing::TempDir dir;
    File f = File::open(dir.file("f.bin"), "wb");
    setWriteFaultAfter(2);
    EXPECT_TRUE(f.write(std::string_view("a")));
    EXPECT_FALSE(f.write(std::string_view("b")));
    EXPECT_TRUE(f.write(std::string_view("c")));
    f.close();
    EXPECT_EQ(*readFile(dir.file("f.bin")), "ac");
}

TEST(File, MissingFileDoesNotOpenForReading) {
    vela_testing::TempDir dir;
    EXPECT_FALSE(File::open(dir.file("none"), "rb").isOpen());
    EXPECT_FALSE(readFile(dir.file("none")).has_value());
}
