/*
 * Checks the conversion between code page 1252 and UTF-16 on chosen characters and on the bytes 1
 * to 255.
 */
#include <gtest/gtest.h>

#include "wrapper_core.h"

namespace {

TEST(AnsiText, KnownCharacters) {
    EXPECT_EQ(wrapper::ansiToUtf16("C:/Data/kQVela.ini"), u"C:/Data/kQVela.ini");
    EXPECT_EQ(wrapper::ansiToUtf16("\x80\x9f\xe4\xfc\xdf"), u"\u20AC\u0178\u00E4\u00FC\u00DF");
    EXPECT_EQ(wrapper::utf16ToAnsi(u"\u20AC\u0178\u00E4"), "\x80\x9f\xe4");
    // This character has no byte in code page 1252, so a question mark takes its place.
    EXPECT_EQ(wrapper::utf16ToAnsi(u"\u4E2D"), "?");
}

TEST(AnsiText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u16string wide = wrapper::ansiToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wrapper::utf16ToAnsi(wide), all);
}

}  // namespace
