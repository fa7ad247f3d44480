/*
 * Strips invisible code points from a text by testing each one against a table of inclusive
 * ranges. The text is walked by code point rather than by UTF-16 unit, since some ranges lie above
 * U+FFFF.
 */
#include "direction_controls.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Default_Ignorable_Code_Point of Unicode 15's DerivedCoreProperties.txt, as inclusive ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 17> INVISIBLE{{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

}  // namespace

bool is_invisible_mark(char32_t code) {
    return std::any_of(INVISIBLE.cbegin(), INVISIBLE.cend(),
                       [code](const auto& range) { return code >= range.first && code <= range.second; });
}

QString without_invisible_marks(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // U+E0001 is stored as DB40 DC01: joined, it matches the last range and both units go. A
        // surrogate without its partner is tested alone, matches no range and is kept.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (!is_invisible_mark(code)) {
            kept.append(QStringView(text).mid(i, pair ? 2 : 1));
        }
        i += pair ? 2 : 1;
    }
    return kept;
}
