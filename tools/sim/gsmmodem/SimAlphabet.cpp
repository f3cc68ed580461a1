/*
 * Converts between UTF-8 text and the GSM 7-bit default alphabet, keeping one septet per byte with
 * no packing. Encode reads the input one code point at a time with NextCodePoint and maps each
 * through EncodeOne, giving one basic septet or the escape 27 followed by an extension code, and
 * writes '?' for anything neither table holds. Decode goes the other way: it turns each septet or
 * escape pair back into a code point and appends it as UTF-8 with AppendUtf8, using U+FFFD for any
 * byte it cannot map. SeptetCount is simply the length Encode produces.
 */
#include "SimAlphabet.h"

#include <array>
#include <cstdint>

namespace {

// GSM 03.38 default alphabet, by septet, as Unicode code points. 27 is the escape to the
// extension table and has no glyph of its own.
constexpr std::array<char32_t, 128> BASIC = {
    U'@',      U'\u00A3', U'$',      U'\u00A5', U'\u00E8', U'\u00E9', U'\u00F9', U'\u00EC', // 0
    U'\u00F2', U'\u00C7', U'\n',     U'\u00D8', U'\u00F8', U'\r',     U'\u00C5', U'\u00E5', // 8
    U'\u0394', U'_',      U'\u03A6', U'\u0393', U'\u039B', U'\u03A9', U'\u03A0', U'\u03A8', // 16
    U'\u03A3', U'\u0398', U'\u039E', 0,         U'\u00C6', U'\u00E6', U'\u00DF', U'\u00C9', // 24
    U' ',      U'!',      U'"',      U'#',      U'\u00A4', U'%',      U'&',      U'\'',     // 32
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',      // 40
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',      // 48
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',      // 56
    U'\u00A1', U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',      // 64
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',      // 72
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      // 80
    U'X',      U'Y',      U'Z',      U'\u00C4', U'\u00D6', U'\u00D1', U'\u00DC', U'\u00A7', // 88
    U'\u00BF', U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',      // 96
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',      // 104
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',      // 112
    U'x',      U'y',      U'z',      U'\u00E4', U'\u00F6', U'\u00F1', U'\u00FC', U'\u00E0', // 120
};

// One entry of the extension table: the septet that follows the escape 27, and the character it
// stands for.
struct SExtension {
    // Septet value that is sent after 27; Decode compares the received byte against this.
    std::uint8_t code;
    char32_t glyph;
};

// Both directions search these ten pairs linearly; codes and glyphs each occur once, so the order
// does not change the results.
constexpr std::array<SExtension, 10> EXTENSION = {{
    {10, U'\f'},
    {20, U'^'},
    {40, U'{'},
    {41, U'}'},
    {47, U'\\'},
    {60, U'['},
    {61, U'~'},
    {62, U']'},
    {64, U'|'},
    {101, U'\u20AC'},
}};

// Writes one code point as 1 to 4 UTF-8 bytes, chosen by its range; for example U+20AC gives 0xE2
// 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Next code point of a UTF-8 text; a malformed byte counts as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    // Precondition: pos < text.size(). The lead byte's high bits give the number of continuation
    // bytes, and its low bits start cp; a stray continuation byte (10xxxxxx) or a byte 0xF8 and up
    // lands in the final else.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return U'\uFFFD';
    }
    // A sequence that would run past the end fails, for example C3 as the last byte; pos then
    // moves on by just one byte.
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {
        ++pos;
        return U'\uFFFD';
    }
    // Each continuation byte adds six bits, so C3 A9 gives (0x03 << 6) | 0x29 = U+00E9. On a bad
    // byte only the lead byte is skipped, and the next call reads the following bytes again.
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Success consumes the lead byte plus all continuation bytes.
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Septets of one code point: one basic code, or escape plus code, or nothing.
std::string EncodeOne(char32_t cp) {
    // Index 27 is skipped because its entry is 0, so a NUL code point matches nothing here and
    // later becomes '?'.
    for (std::size_t i = 0; i < BASIC.size(); ++i) {
        if (i != 27 && BASIC[i] == cp) {
            return std::string(1, static_cast<char>(i));
        }
    }
    // Extension characters cost two septets, for example the euro sign gives 27, 101.
    for (const auto& ext : EXTENSION) {
        if (ext.glyph == cp) {
            return std::string{static_cast<char>(27), static_cast<char>(ext.code)};
        }
    }
    // An empty result tells Encode that the character cannot be written.
    return {};
}

} // namespace

namespace SimAlphabet {

// Produces one byte per septet, each from 0 to 127; for example "a€?" gives 97, 27, 101, 63.
std::string Encode(std::string_view utf8) {
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::string septets = EncodeOne(NextCodePoint(utf8, pos));
        // '?' is also septet 63 in BASIC, so the replacement decodes back to a question mark.
        out += septets.empty() ? std::string("?") : septets;
    }
    return out;
}

// Reads one byte per septet; escape pairs are taken together by advancing i a second time inside
// the loop.
std::string Decode(std::string_view gsm) {
    std::string out;
    for (std::size_t i = 0; i < gsm.size(); ++i) {
        const auto b = static_cast<unsigned char>(gsm[i]);
        // Bytes of 128 and up are not septets and become U+FFFD.
        if (b >= 128) {
            AppendUtf8(out, U'\uFFFD');
        } else if (b == 27) {
            // An escape as the last byte has no code after it; it yields U+FFFD and ends the
            // output.
            if (i + 1 >= gsm.size()) {
                AppendUtf8(out, U'\uFFFD');
                break;
            }
            // A code missing from the extension table leaves glyph at U+FFFD.
            const auto code = static_cast<unsigned char>(gsm[++i]);
            char32_t glyph = U'\uFFFD';
            for (const auto& ext : EXTENSION) {
                if (ext.code == code) {
                    glyph = ext.glyph;
                }
            }
            AppendUtf8(out, glyph);
        } else {
            // Here b < 128 and b != 27, so the index is always inside the table.
            AppendUtf8(out, BASIC[b]);
        }
    }
    return out;
}

// Counts the length after Encode, so an extension character counts 2 and an unmappable one counts
// 1 (its '?').
std::size_t SeptetCount(std::string_view utf8) {
    return Encode(utf8).size();
}

} // namespace SimAlphabet
