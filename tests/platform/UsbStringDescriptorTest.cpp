// UsbStringDescriptor: what a device's string descriptor bytes decode to, however they are cut.
#include "platform/UsbStringDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// bLength, type 3, then the text as UTF-16LE.
Bytes Descriptor(const std::u16string& text, int length = -1) {
    // A negative length derives bLength from the text: two header bytes plus two per unit, so
    // Quill gives 2 + 2 * 5 = 12. A given length lets bLength disagree with the bytes that follow.
    Bytes bytes{static_cast<unsigned char>(length < 0 ? 2 + 2 * text.size() : length), 3};
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// The first count bytes: a transfer that ended early.
Bytes Cut(Bytes bytes, std::size_t count) {
    // A count above the size would pad with zeros instead of cutting.
    bytes.resize(count);
    return bytes;
}

TEST(UsbStringDescriptorTest, DecodesOnlyWhatBothLengthsCover) {
    // Without its last byte the descriptor has 11 of the 12 bytes it claims, so the fifth unit is
    // incomplete and Quil remains.
    Bytes odd = Descriptor(u"Quill");
    odd.pop_back();
    struct Case {
        const char* Name;
        Bytes Data;
        std::u16string Text;
    } cases[] = {
        {"whole", Descriptor(u"Quillvarek Optics"), u"Quillvarek Optics"},
        {"bLength shorter than the transfer", Descriptor(u"Quillvarek", 8), u"Qui"},
        {"transfer shorter than bLength", Cut(Descriptor(u"Quillvarek", 22), 8), u"Qui"},
        {"odd last byte dropped", odd, u"Quil"},
        {"units kept as sent", {8, 3, 0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC}, {0xD800, 0x0041, 0xDC00}},
        {"not a string descriptor", {6, 1, 'a', 0, 'b', 0}, u""},
        {"header only", {2, 3}, u""},
        {"too short", {2}, u""},
        {"empty", {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The smaller length wins: 8 bytes less the header leave three units, Qui. Comparing
        // UTF-16 units also shows that unpaired surrogates survive.
        EXPECT_EQ(DecodeStringDescriptor(c.Data.data(), c.Data.size()), c.Text);
    }
}

TEST(UsbStringDescriptorTest, FirstLanguage) {
    const Bytes english{4, 3, 0x09, 0x04};
    const Bytes two{6, 3, 0x07, 0x04, 0x09, 0x04};
    const Bytes wrongType{4, 2, 0x09, 0x04};
    const Bytes shortOne{4, 3, 0x09};
    // Language numbers are little endian: 0x09, 0x04 reads as 0x0409. Half a number gives nullopt.
    EXPECT_EQ(FirstLanguageId(english.data(), english.size()), 0x0409);
    EXPECT_EQ(FirstLanguageId(two.data(), two.size()), 0x0407);
    EXPECT_EQ(FirstLanguageId(wrongType.data(), wrongType.size()), std::nullopt);
    EXPECT_EQ(FirstLanguageId(shortOne.data(), shortOne.size()), std::nullopt);
}

} // namespace
