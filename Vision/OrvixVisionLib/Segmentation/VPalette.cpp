/*
 * Builds colour tables for drawing label images and reads, changes or pictures them. The factory
 * methods fill a palette in one of three ways: parsing a table of hex strings, copying a literal
 * list, or interpolating between ten anchor rows. Each goes through add_colour, so the order of
 * insertion is the index that inq and set later use. Those two check the index against the current
 * size, which differs between palettes. inq_swatch_image then lays the same colours out as a
 * picture, one tile per index.
 */
#include "Vision/OrvixVisionLib/Segmentation/VPalette.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace OrvixVisionLib {

namespace {

// Each entry is six hex digits, two per channel in the order red, green, blue, and its position is
// the label it colours, so reordering entries recolours existing label images. The array size is
// fixed at 256: deleting an entry would still compile but leave a null pointer at the end, which
// strtoul cannot take.
const char* const distinct_hex[256] = {
    "000000", "FFFF00", "1CE6FF", "FF34FF", "FF4A46", "008941", "006FA6", "A30059", "FFDBE5", "7A4900", "0000A6",
    "63FFAC", "B79762", "004D43", "8FB0FF", "997D87", "5A0007", "809693", "FEFFE6", "1B4400", "4FC601", "3B5DFF",
    "4A3B53", "FF2F80", "61615A", "BA0900", "6B7900", "00C2A0", "FFAA92", "FF90C9", "B903AA", "D16100", "DDEFFF",
    "000035", "7B4F4B", "A1C299", "300018", "0AA6D8", "013349", "00846F", "372101", "FFB500", "C2FFED", "A079BF",
    "CC0744", "C0B9B2", "C2FF99", "001E09", "00489C", "6F0062", "0CBD66", "EEC3FF", "456D75", "B77B68", "7A87A1",
    "788D66", "885578", "FAD09F", "FF8A9A", "D157A0", "BEC459", "456648", "0086ED", "886F4C", "34362D", "B4A8BD",
    "00A6AA", "452C2C", "636375", "A3C8C9", "FF913F", "938A81", "575329", "00FECF", "B05B6F", "8CD0FF", "3B9700",
    "04F757", "C8A1A1", "1E6E00", "7900D7", "A77500", "6367A9", "A05837", "6B002C", "772600", "D790FF", "9B9700",
    "549E79", "FFF69F", "201625", "72418F", "BC23FF", "99ADC0", "3A2465", "922329", "5B4534", "FDE8DC", "404E55",
    "0089A3", "CB7E98", "A4E804", "324E72", "6A3A4C", "83AB58", "001C1E", "D1F7CE", "004B28", "C8D0F6", "A3A489",
    "806C66", "222800", "BF5650", "E83000", "66796D", "DA007C", "FF1A59", "8ADBB4", "1E0200", "5B4E51", "C895C5",
    "320033", "FF6832", "66E1D3", "CFCDAC", "D0AC94", "7ED379", "012C58", "7A7BFF", "D68E01", "353339", "78AFA1",
    "FEB2C6", "75797C", "837393", "943A4D", "B5F4FF", "D2DCD5", "9556BD", "6A714A", "001325", "02525F", "0AA3F7",
    "E98176", "DBD5DD", "5EBCD1", "3D4F44", "7E6405", "02684E", "962B75", "8D8546", "9695C5", "E773CE", "D86A78",
    "3E89BE", "CA834E", "518A87", "5B113C", "55813B", "E704C4", "00005F", "A97399", "4B8160", "59738A", "FF5DA7",
    "F7C9BF", "643127", "513A01", "6B94AA", "51A058", "A45B02", "1D1702", "E20027", "E7AB63", "4C6001", "9C6966",
    "64547B", "97979E", "006A66", "391406", "F4D749", "0045D2", "006C31", "DDB6D0", "7C6571", "9FB2A4", "00D891",
    "15A08A", "BC65E9", "FFFFFE", "C6DC99", "203B3C", "671190", "6B3A64", "F5E1FF", "FFA0F2", "CCAA35", "374527",
    "8BB400", "797868", "C6005A", "3B000A", "C86240", "29607C", "402334", "7D5A44", "CCB87C", "B88183", "AA5199",
    "B5D6C3", "A38469", "9F94F0", "A74571", "B894A6", "71BB8C", "00B433", "789EC9", "6D80BA", "953F00", "5EFF03",
    "E4FFFC", "1BE177", "BCB1E5", "76912F", "003109", "0060CD", "D20096", "895563", "29201D", "5B3213", "A76F42",
    "89412E", "1A3A2A", "494B5A", "A88C85", "F4ABAA", "A3F3AB", "00C6C8", "EA8B66", "958A9F", "BDC9D2", "9FA064",
    "BE4700", "658188", "83A485", "453C23", "47675D", "3A3F00", "061203", "DFFB71", "868E7E", "98D058", "6C8F7D",
    "D7BFC2", "3C3E6E", "D83D66"};

// One fixed point of a ramp: the palette index it sits at and its colour there, with channels in
// 0..255.
struct Anchor {
    int index;
    int r, g, b;
};

// Straight lines between the anchor rows, rounded to the nearest unit.
VPalette ramp(const Anchor (&anchors)[10])
{
    // Colours are appended rather than stored by index, so a palette position equals its anchor
    // index only if the first anchor is at 0 and the indexes rise strictly. Rising indexes also
    // keep the divisor of t above zero.
    VPalette palette;
    for (int a = 0; a + 1 < 10; ++a) {
        const Anchor& p = anchors[a];
        const Anchor& q = anchors[a + 1];
        // Each stretch stops one short of its right anchor, which the next stretch emits as its
        // own start, so no index is added twice. The final stretch has no successor and includes
        // its end: anchors at 0, 1, 32 ... 224, 255 give 0..0, 1..31 and so on to 224..255, 256
        // colours in total.
        const int last = a + 2 < 10 ? q.index - 1 : q.index;
        for (int i = p.index; i <= last; ++i) {
            // Runs from 0 at the left anchor towards 1 at the right one. The casts matter, since
            // integer division would give 0 all the way up to the right anchor.
            const double t = double(i - p.index) / double(q.index - p.index);
            palette.add_colour(VColorRGB(static_cast<int>(std::lround(p.r + t * (q.r - p.r))),
                                         static_cast<int>(std::lround(p.g + t * (q.g - p.g))),
                                         static_cast<int>(std::lround(p.b + t * (q.b - p.b)))));
        }
    }
    return palette;
}

VPalette from_list(std::initializer_list<VColorRGB> list)
{
    VPalette palette;
    for (const VColorRGB& c : list)
        palette.add_colour(c);
    return palette;
}

} // namespace

VPalette VPalette::distinct_palette()
{
    // The digits are parsed as one number and split by place value. For 1CE6FF, v is 1894143: v /
    // 65536 gives red 28, the remaining 59135 / 256 gives green 230, and the low byte gives blue
    // 255.
    VPalette palette;
    for (const char* hex : distinct_hex) {
        const unsigned long v = std::strtoul(hex, nullptr, 16);
        const int r = static_cast<int>(v / 65536);
        const int g = static_cast<int>((v - static_cast<unsigned long>(r) * 65536) / 256);
        palette.add_colour(VColorRGB(r, g, static_cast<int>(v & 0xFF)));
    }
    return palette;
}

VPalette VPalette::alphabet_palette()
{
    // Valid indexes are 0 to 25. A label image with more labels needs a larger palette, as inq
    // does not wrap round: label 26 is reported and comes back black.
    return from_list({{240, 163, 255}, {0, 117, 220}, {153, 63, 0},    {76, 0, 92},     {25, 25, 25},
                      {0, 92, 49},     {43, 206, 72}, {255, 204, 153}, {128, 128, 128}, {148, 255, 181},
                      {143, 124, 0},   {157, 204, 0}, {194, 0, 136},   {0, 51, 128},    {255, 164, 5},
                      {255, 168, 187}, {66, 102, 0},  {255, 0, 16},    {94, 241, 242},  {0, 153, 143},
                      {224, 255, 102}, {116, 10, 255}, {153, 0, 0},    {255, 255, 128}, {255, 255, 0},
                      {255, 80, 5}});
}

VPalette VPalette::accent_palette()
{
    return from_list({{0, 43, 54},     {7, 54, 66},     {88, 110, 117}, {101, 123, 131}, {131, 148, 150},
                      {147, 161, 161}, {238, 232, 213}, {253, 246, 227}, {181, 137, 0},  {203, 75, 22},
                      {220, 50, 47},   {211, 54, 130},  {108, 113, 196}, {38, 139, 210}, {42, 161, 152},
                      {65, 133, 153}});
}

VPalette VPalette::rainbow_palette()
{
    return from_list({{0, 0, 191},     {0, 0, 255},     {0, 63, 255}, {0, 127, 255}, {0, 191, 255},
                      {63, 255, 191},  {127, 255, 127}, {191, 255, 63}, {255, 255, 0}, {255, 192, 0},
                      {255, 127, 0},   {255, 63, 0},    {255, 0, 0},  {191, 0, 0},   {63, 0, 0}});
}

VPalette VPalette::ramp_palette_a()
{
    // The first number in each row is the palette index, the other three the colour. Index 16 lies
    // 15/31 of the way from row 1 to row 32, which gives (57.6, 65.3, 151.0), stored as (58, 65,
    // 151).
    static const Anchor anchors[10] = {{0, 30, 60, 150},    {1, 31, 60, 150},    {32, 86, 71, 152},
                                       {64, 143, 82, 154},  {96, 187, 89, 143},  {128, 206, 87, 109},
                                       {160, 224, 85, 75},  {192, 228, 120, 48}, {224, 224, 171, 23},
                                       {255, 220, 220, 0}};
    return ramp(anchors);
}

VPalette VPalette::ramp_palette_b()
{
    // Channels may fall as well as rise between rows. Index 144 is halfway from 128 to 160, giving
    // (230.5, 137, 109); lround takes halves away from zero, so red becomes 231.
    static const Anchor anchors[10] = {{0, 81, 171, 221},    {1, 82, 171, 220},    {32, 122, 161, 206},
                                       {64, 155, 151, 190},  {96, 188, 148, 159},  {128, 217, 145, 124},
                                       {160, 244, 129, 94},  {192, 242, 149, 69},  {224, 225, 181, 47},
                                       {255, 208, 208, 0}};
    return ramp(anchors);
}

VPalette VPalette::ramp_palette_c()
{
    static const Anchor anchors[10] = {{0, 0, 0, 0},         {1, 0, 1, 1},         {32, 5, 29, 47},
                                       {64, 25, 53, 96},     {96, 113, 43, 116},   {128, 195, 27, 112},
                                       {160, 244, 131, 56},  {192, 250, 229, 0},   {224, 254, 254, 149},
                                       {255, 255, 255, 255}};
    return ramp(anchors);
}

VColorRGB VPalette::inq(int index) const
{
    // The cast turns a negative index into a very large unsigned value, so this one comparison
    // rejects both ends of the range. On an empty palette it rejects every index.
    if (static_cast<unsigned>(index) >= colours.size()) {
        report_diagnostic("VPalette::inq -- index out of range\n");
        return VColorRGB(0, 0, 0);
    }
    return colours[static_cast<std::size_t>(index)];
}

bool VPalette::set(int index, const VColorRGB& colour)
{
    if (static_cast<unsigned>(index) >= colours.size()) {
        report_diagnostic("VPalette::set -- index out of range\n");
        return false;
    }
    colours[static_cast<std::size_t>(index)] = colour;
    return true;
}

VArray VPalette::inq_swatch_image() const
{
    const int n = inq_size();
    // Rounds the number of swatch rows up and adds one extra margin, so the last row and column of
    // swatches also have 4 pixels beyond them. With 20 colours this gives 36 * 2 + 4 = 76 rows and
    // 36 * 16 + 4 = 580 columns; an empty palette gives a 4 x 4 image without swatches.
    const int rows = 36 * ((n + 15) / 16) + 4;
    const int cols = 36 * std::min(n, 16) + 4;
    VArray image(rows, cols, 3);
    // Element (row, col, layer) of the planar buffer.
    double* data = image.inq_data_ptr();
    for (int i = 0; i < n; ++i) {
        const VColorRGB& colour = colours[static_cast<std::size_t>(i)];
        // Colour 17 falls in the second row and second column, so top and left are both 40 and its
        // swatch covers pixels 40 to 71 each way.
        const int top = 36 * (i / 16) + 4, left = 36 * (i % 16) + 4;
        for (int layer = 0; layer < 3; ++layer) {
            const double value = colour.inq_channel(layer);
            // Fills one 32-pixel run per image row. The offset is column + cols * (row + rows *
            // layer), so rows and cols here must be the sizes the image was created with.
            for (int r = top; r < top + 32; ++r)
                std::fill_n(data + left + cols * (r + rows * layer), 32, value);
        }
    }
    return image;
}

} // namespace OrvixVisionLib
