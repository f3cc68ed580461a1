// Both character conversions of the AT codec, every character, checked against the GSM 03.38
// default alphabet and its extension table.

#include "GsmInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace {

// GSM 03.38 default alphabet, by code, with its real glyphs (27 is the escape).
constexpr std::array<char32_t, 128> GSM0338 = {
    U'@', U'£', U'$', U'¥', U'è', U'é', U'ù', U'ì',  U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å',
    U'Δ', U'_', U'Φ', U'Γ', U'Λ', U'Ω', U'Π', U'Ψ',  U'Σ', U'Θ', U'Ξ',  0,    U'Æ', U'æ',  U'ß', U'É',
    U' ', U'!', U'"', U'#', U'¤', U'%', U'&', U'\'', U'(', U')', U'*',  U'+', U',', U'-',  U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',  U'8', U'9', U':',  U';', U'<', U'=',  U'>', U'?',
    U'¡', U'A', U'B', U'C', U'D', U'E', U'F', U'G',  U'H', U'I', U'J',  U'K', U'L', U'M',  U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',  U'X', U'Y', U'Z',  U'Ä', U'Ö', U'Ñ',  U'Ü', U'§',
    U'¿', U'a', U'b', U'c', U'd', U'e', U'f', U'g',  U'h', U'i', U'j',  U'k', U'l', U'm',  U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',  U'x', U'y', U'z',  U'ä', U'ö', U'ñ',  U'ü', U'à',
};

// The extension table reached by the escape.
const std::map<int, char32_t> GSM0338_EXTENSION = {{10, U'\f'}, {20, U'^'}, {40, U'{'}, {41, U'}'},
                                                   {47, U'\\'}, {60, U'['}, {61, U'~'}, {62, U']'},
                                                   {64, U'|'},  {101, U'€'}};

std::string Utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string Byte(int b) {
    return std::string(1, static_cast<char>(b));
}

TEST(GsmAlphabetTest, EveryReceivedCodeIsItsGlyph) {
    // The Greek capitals included: no placeholder, no control character.
    for (int code = 0; code < 128; ++code) {
        if (code == 27) {
            continue;
        }
        EXPECT_EQ(CGsmInfo::GsmToText(Byte(code)), Utf8Of(GSM0338[static_cast<std::size_t>(code)]))
            << "GSM code " << code;
    }
    EXPECT_EQ(CGsmInfo::GsmToText("\x10\x12\x13\x14\x15\x16\x17\x18\x19\x1A"), "ΔΦΓΛΩΠΨΣΘΞ");
}

TEST(GsmAlphabetTest, EveryEscapeSequenceIsItsGlyphOrThePlaceholder) {
    for (int code = 0; code < 128; ++code) {
        const auto e = GSM0338_EXTENSION.find(code);
        // A form feed has no place in an alarm text: like unknown codes it is 0x9D.
        char32_t expected = 0x9D;
        if (e != GSM0338_EXTENSION.end() && e->second != U'\f') {
            expected = e->second;
        }
        EXPECT_EQ(CGsmInfo::GsmToText(Byte(27) + Byte(code)), Utf8Of(expected)) << "escape " << code;
    }
    EXPECT_EQ(CGsmInfo::GsmToText(Byte(27) + Byte(40)), "{");
    EXPECT_EQ(CGsmInfo::GsmToText(Byte(27) + Byte(101)), "€");
    EXPECT_EQ(CGsmInfo::GsmToText("a" + Byte(27)), "a\xC2\x9D");
}

TEST(GsmAlphabetTest, BytesAboveTheAlphabetAreReadAsLatin1) {
    EXPECT_EQ(CGsmInfo::GsmToText("\xE4\xF6"), "äö");
}

TEST(GsmAlphabetTest, EverySentCharacterHasTheGsmCodeOfItsGlyph) {
    // Characters the station sends by their own GSM code.
    const std::u32string mapped = U"\n\r !\"#$%&'()*+,-./0123456789:;<=>?"
                                  U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  U"_£¥¿ÄÅÇÑÖÜàäåèéñòöùüΔΦΓΛΩΠΨΣΘ";
    for (char32_t cp : mapped) {
        const std::string sent = CGsmInfo::TextToGsm(Utf8Of(cp));
        ASSERT_EQ(sent.size(), 1u);
        const auto code = static_cast<unsigned char>(sent[0]);
        ASSERT_LT(code, 128);
        EXPECT_EQ(GSM0338[code], cp) << "U+" << std::hex << static_cast<unsigned>(cp);
    }
    // Two that have no glyph of their own in GSM: the grave accent and DEL.
    EXPECT_EQ(CGsmInfo::TextToGsm("`"), Byte(39));
    EXPECT_EQ(CGsmInfo::TextToGsm("\x7F"), Byte(16));
    EXPECT_EQ(CGsmInfo::TextToGsm("ΣΩ"), Byte(24) + Byte(21));
}

TEST(GsmAlphabetTest, XiWhoseCodeIsCtrlZIsSentAsQuestionMark) {
    // Code 26 would end the SMS text in the middle.
    EXPECT_EQ(CGsmInfo::TextToGsm("ΘΞ!"), Byte(25) + "?!");
}

TEST(GsmAlphabetTest, ExtensionCharactersAreSentAsQuestionMarks) {
    EXPECT_EQ(CGsmInfo::TextToGsm("@[\\]^{|}~"), "?????????");
}

TEST(GsmAlphabetTest, EverythingElseIsSentAsBlank) {
    const std::string mapped = "\n\r !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                               "abcdefghijklmnopqrstuvwxyz{|}~\x7F";
    for (char32_t cp = 0; cp < 0x180; ++cp) {
        const std::u32string listed = U"£¥¿ÄÅÇÑÖÜàäåèéñòöùü";
        if ((cp < 128 && mapped.find(static_cast<char>(cp)) != std::string::npos) ||
            listed.find(cp) != std::u32string::npos) {
            continue;
        }
        EXPECT_EQ(CGsmInfo::TextToGsm(Utf8Of(cp)), " ") << "U+" << std::hex << static_cast<unsigned>(cp);
    }
    // The euro sign needs two septets: not sent, so a text of 160 characters stays one SMS.
    EXPECT_EQ(CGsmInfo::TextToGsm("ß€\t"), "   ");
    // The Greek small letters and the capitals that look Latin have no code of their own.
    EXPECT_EQ(CGsmInfo::TextToGsm("δΑ"), "  ");
    EXPECT_EQ(CGsmInfo::TextToGsm("ö$¥"), Byte(124) + Byte(2) + Byte(3));
    // Broken UTF-8 is one unknown character per bad byte.
    EXPECT_EQ(CGsmInfo::TextToGsm("a\xC3"), "a ");
}

TEST(GsmAlphabetTest, NordicAccentedAndGreekLettersSurviveTheRoundTrip) {
    const std::string text = "Hissen står still! Ä Ö Å é ü £ à ñ ΔΦΓΛΩΠΨΣΘ";
    EXPECT_EQ(CGsmInfo::GsmToText(CGsmInfo::TextToGsm(text)), text);
}

} // namespace
