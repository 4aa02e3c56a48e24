#pragma once

// A drawn face for the face engine's render tests: skin, hair, brows, eyes with irises,
// lips and teeth painted at the positions of the face kind's markup points, in BGRA8 or
// BGRA16 (the 16-bit photograph is the 8-bit one times 257), with the engine's masks,
// irises, pictures (skin texture, overlays, catch light, contact lens) and a table of
// settings that turns every effect on.

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace DrawnFace {

constexpr int WIDTH = 160;
constexpr int HEIGHT = 200;

using Points = std::map<int, ZDoublePoint>;

// Where the face's features lie (point number -> position in pixels).
inline const Points& feature_points()
{
    static const Points points = [] {
        Points p;
        auto put = [&](std::initializer_list<std::pair<int, std::pair<double, double>>> list) {
            for (const auto& [n, xy] : list)
                p[n] = ZDoublePoint(xy.first, xy.second);
        };
        // Eyes: corners, upper lids, lower lids.
        put({{426, {43, 80}}, {429, {49, 76}}, {427, {55, 74}}, {430, {61, 76}}, {423, {67, 80}},
             {428, {49, 84}}, {425, {55, 86}}, {431, {61, 84}}});
        put({{424, {93, 80}}, {433, {99, 76}}, {434, {105, 74}}, {437, {111, 76}}, {438, {117, 80}},
             {432, {99, 84}}, {435, {105, 86}}, {436, {111, 84}}});
        // Brows.
        put({{465, {41, 66}}, {466, {47, 62}}, {449, {53, 61}}, {450, {59, 61}}, {451, {65, 62}}, {464, {69, 66}},
             {448, {50, 66}}, {447, {56, 65}}, {446, {62, 66}}});
        put({{459, {91, 66}}, {460, {95, 62}}, {461, {101, 61}}, {462, {107, 61}}, {463, {113, 62}}, {455, {119, 66}},
             {458, {98, 66}}, {457, {104, 65}}, {456, {110, 66}}});
        // Nose.
        put({{412, {72, 118}}, {401, {76, 120}}, {397, {80, 122}}, {402, {84, 120}}, {413, {88, 118}},
             {400, {76, 110}}, {399, {84, 110}}, {398, {80, 100}}});
        // Mouth: corners, inner lips, outer lips, the mouth's interior.
        put({{356, {62, 145}}, {359, {98, 145}}, {389, {68, 143}}, {388, {74, 142}}, {387, {80, 142}},
             {390, {86, 142}}, {391, {92, 143}}, {357, {68, 148}}, {362, {74, 150}}, {360, {80, 150}},
             {361, {86, 150}}, {358, {92, 148}}});
        put({{396, {68, 139}}, {395, {74, 137}}, {394, {80, 138}}, {393, {86, 137}}, {392, {92, 139}},
             {367, {68, 153}}, {363, {74, 156}}, {364, {80, 157}}, {365, {86, 156}}, {366, {92, 153}}});
        put({{382, {68, 146}}, {383, {74, 146}}, {384, {80, 146}}, {385, {86, 146}}, {386, {92, 146}}});
        // Forehead and chin (25 scale units apart), the regions round the eyes, the cheeks.
        put({{489, {80, 25}}, {345, {80, 185}}, {496, {80, 20}}, {486, {40, 40}}, {492, {120, 40}}});
        put({{476, {35, 78}}, {414, {73, 90}}, {411, {87, 90}}, {473, {125, 78}}, {471, {45, 95}}, {470, {55, 97}},
             {403, {65, 95}}, {408, {95, 95}}, {467, {105, 97}}, {468, {115, 95}}, {405, {80, 95}}});
        put({{477, {30, 100}}, {478, {28, 120}}, {474, {130, 100}}, {475, {132, 120}}, {472, {40, 110}},
             {469, {120, 110}}, {416, {35, 150}}, {422, {125, 150}}, {372, {55, 165}}, {371, {105, 165}},
             {343, {40, 165}}, {347, {120, 165}}, {453, {30, 60}}, {444, {32, 70}}, {440, {128, 70}},
             {442, {130, 60}}, {348, {70, 175}}, {351, {90, 175}}});
        return p;
    }();
    return points;
}

inline int number_of(const std::string& name)
{
    return std::stoi(name.substr(2));
}

// Where the drawn face lands in a photograph: its pixels scaled, then moved.
struct Placement
{
    double scale = 1.0;
    double dx = 0.0;
    double dy = 0.0;
};

// Every point of the face kind's markup placed: the features where they lie, the rest on a
// ring round the face.
inline ZVector face_positions(const MarkupData& markup, const std::vector<std::string>& names,
                              const Placement& at = Placement())
{
    ZVector v(int(2 * names.size()));
    (void)markup;
    int ring = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto it = feature_points().find(number_of(names[i]));
        ZDoublePoint p;
        if (it != feature_points().end()) {
            p = it->second;
        } else {
            const double a = 0.37 * ring++;
            p = ZDoublePoint(80 + 74 * std::cos(a), 100 + 96 * std::sin(a));
        }
        v[int(2 * i)] = p.x * at.scale + at.dx;
        v[int(2 * i + 1)] = p.y * at.scale + at.dy;
    }
    return v;
}

inline bool inside(const std::vector<ZDoublePoint>& polygon, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const ZDoublePoint& a = polygon[i];
        const ZDoublePoint& b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

inline std::vector<ZDoublePoint> polygon(std::initializer_list<int> numbers)
{
    std::vector<ZDoublePoint> out;
    for (int n : numbers)
        out.push_back(feature_points().at(n));
    return out;
}

inline bool in_face(double x, double y)
{
    const double dx = (x - 80) / 62, dy = (y - 105) / 85;
    return dx * dx + dy * dy < 1.0;
}

// The drawn photograph, 8-bit.
inline ZGeneralPixelMap photograph8()
{
    ZGeneralPixelMap map(WIDTH, HEIGHT, ZGeneralPixelMap::BGRA8);
    std::mt19937 random(31);
    const auto brows = {polygon({465, 466, 449, 450, 451, 464, 446, 447, 448}),
                        polygon({459, 460, 461, 462, 463, 455, 456, 457, 458})};
    const auto eyes = {polygon({426, 429, 427, 430, 423, 431, 425, 428}),
                       polygon({424, 433, 434, 437, 438, 436, 435, 432})};
    const auto upper_lip = polygon({356, 396, 395, 394, 393, 392, 359, 391, 390, 387, 388, 389});
    const auto lower_lip = polygon({356, 357, 362, 360, 361, 358, 359, 366, 365, 364, 363, 367});
    const auto teeth = polygon({356, 389, 388, 387, 390, 391, 359, 358, 361, 360, 362, 357});
    const double irises[2][2] = {{55, 80}, {105, 80}};
    for (int y = 0; y < HEIGHT; ++y) {
        uint8_t* p = map.row(y);
        for (int x = 0; x < WIDTH; ++x, p += 4) {
            int b = 90 + x / 4, g = 100 + y / 5, r = 80;
            if (y < 45 && !in_face(x, y + 10)) {
                b = 30, g = 40, r = 60;  // hair
            }
            if (in_face(x, y)) {
                b = 140, g = 160, r = 205;
                if ((x / 9 + y / 7) % 5 == 0)
                    b -= 25, g -= 20, r -= 10;  // blemishes
            }
            for (const auto& brow : brows)
                if (inside(brow, x + 0.5, y + 0.5))
                    b = 40, g = 50, r = 70;
            for (const auto& eye : eyes)
                if (inside(eye, x + 0.5, y + 0.5))
                    b = 225, g = 228, r = 235;
            for (const auto& c : irises) {
                const double d = std::hypot(x + 0.5 - c[0], y + 0.5 - c[1]);
                if (d < 4.0)
                    b = 120, g = 90, r = 60;
                if (d < 1.5)
                    b = 20, g = 20, r = 30;
            }
            if (inside(upper_lip, x + 0.5, y + 0.5) || inside(lower_lip, x + 0.5, y + 0.5))
                b = 100, g = 90, r = 190;
            if (inside(teeth, x + 0.5, y + 0.5))
                b = 215, g = 225, r = 232;
            const int n = int(random() % 13) - 6;
            p[0] = uint8_t(std::clamp(b + n, 0, 255));
            p[1] = uint8_t(std::clamp(g + n, 0, 255));
            p[2] = uint8_t(std::clamp(r + n, 0, 255));
            p[3] = 255;
        }
    }
    return map;
}

inline std::shared_ptr<ZGeneralPixelMap> photograph(bool sixteen_bit)
{
    const ZGeneralPixelMap eight = photograph8();
    if (!sixteen_bit)
        return std::make_shared<ZGeneralPixelMap>(eight);
    auto map = std::make_shared<ZGeneralPixelMap>(WIDTH, HEIGHT, ZGeneralPixelMap::BGRA16);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < 4 * WIDTH; ++x)
            reinterpret_cast<uint16_t*>(map->row(y))[x] = uint16_t(eight.row(y)[x] * 257);
    return map;
}

// Settings that turn every effect on (the shape settings 0 .. 24 stay 0).
inline std::vector<double> every_effect()
{
    std::vector<double> s(Beautifier3::SETTING_COUNT, 0.0);
    for (int i = 25; i <= 72; ++i)
        s[size_t(i)] = 0.3;
    s[29] = 0.3;
    s[38] = 0.2, s[39] = 0.2, s[40] = 0.1;
    for (int i = 81; i <= 103; ++i)
        s[size_t(i)] = 0.3;
    s[105] = 0.2;
    s[131] = 0.5, s[132] = 0.6, s[133] = 0.6, s[134] = 0.5;
    for (int i = 135; i <= 142; ++i)
        s[size_t(i)] = 0.4;
    for (int i = 143; i <= 148; ++i)
        s[size_t(i)] = 0.5;
    s[149] = 0.6, s[150] = 0.6, s[151] = 0.2, s[152] = 0.2, s[153] = 0.5, s[154] = 0.5, s[155] = 0.5;
    s[156] = 0.3, s[157] = 0.3, s[158] = 0.5, s[159] = 0.5, s[160] = 0.6, s[161] = 0.6;
    s[162] = 0.3, s[163] = 0.2, s[164] = 0.3;
    for (int i = 165; i <= 176; ++i)
        s[size_t(i)] = 0.2;
    s[177] = 0.6, s[178] = 0.3, s[179] = 0.2, s[180] = 0.1, s[181] = 0.6, s[182] = 0.3, s[183] = 0.2, s[184] = 0.1;
    for (int i = 185; i <= 196; ++i)
        s[size_t(i)] = 0.5;
    s[351] = 0.4, s[352] = 0.5, s[353] = 0.1, s[354] = 0.1, s[355] = 0.2, s[357] = 0.5;
    return s;
}

// The pictures the engine reads: skin texture, the overlays, a catch light and a lens.
class Pictures
{
public:
    Pictures()
    {
        QDir d(root.path());
        d.mkpath("Looks");
        d.mkpath("CatchLights");
        d.mkpath("ContactLens");
        FaceModelFixture::write_skin_texture(root.path());
        const char* const overlays[] = {"Dimension", "Oval", "Highlighter", "Grease"};
        for (int i = 0; i < 4; ++i) {
            QImage grey(64, 64, QImage::Format_RGB32);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int v = (x * (i + 2) + y * 3) % 256;
                    grey.setPixel(x, y, qRgb(v, v, v));
                }
            grey.save(root.filePath(QString("Looks/%1.jpg").arg(overlays[i])));
        }
        QImage light(16, 16, QImage::Format_RGB32);
        light.fill(qRgb(40, 40, 40));
        for (int y = 5; y < 9; ++y)
            for (int x = 5; x < 9; ++x)
                light.setPixel(x, y, qRgb(255, 255, 255));
        light.save(root.filePath("CatchLights/light.jpg"));
        QImage lens(16, 16, QImage::Format_ARGB32);
        lens.fill(qRgba(40, 120, 200, 255));
        lens.save(root.filePath("ContactLens/lens.tif"));
    }
    ZFilePath root_path() const { return ZFilePath(root.path() + "/"); }
    ZFilePath looks() const { return ZFilePath(root.filePath("Looks") + "/"); }
    ZFilePath light() const { return ZFilePath(root.filePath("CatchLights/light.jpg")); }
    ZFilePath lens() const { return ZFilePath(root.filePath("ContactLens/lens.tif")); }

private:
    QTemporaryDir root;
};

// The face kind every drawn face uses: read once.
inline std::shared_ptr<ZbData> face_kind_model()
{
    static const std::shared_ptr<ZbData> model = [] {
        std::unique_ptr<ZbData> data = FaceModelFixture::read_model(FaceModelFixture::exact_face());
        return std::shared_ptr<ZbData>(std::move(data));
    }();
    return model;
}

// Paints the masks: skin over the face, hair above it.
inline void paint_masks(Beautifier3& engine, const Placement& at = Placement())
{
    engine.create_blank_masks();
    for (int m = 0; m < 2; ++m) {
        ZGeneralPixelMap* mask = engine.inq_image(m);
        if (!mask)
            continue;
        const bool wide = mask->type == ZGeneralPixelMap::Alpha16;
        for (int y = 0; y < mask->height; ++y)
            for (int x = 0; x < mask->width; ++x) {
                const double fx = (x - at.dx) / at.scale, fy = (y - at.dy) / at.scale;
                const bool on = m == 0 ? in_face(fx, fy) : (fy < 45 && !in_face(fx, fy + 10));
                const int v = on ? 255 : 0;
                if (wide)
                    reinterpret_cast<uint16_t*>(mask->row(y))[x] = uint16_t(v * 257);
                else
                    mask->row(y)[x] = uint8_t(v);
            }
    }
}

// An engine with the drawn face placed on the photograph, every picture and every effect
// on, before its first render.
inline std::unique_ptr<Beautifier3> engine_for(std::shared_ptr<ZGeneralPixelMap> photo, int workers,
                                               const Pictures& pictures, const Placement& at)
{
    auto e = std::make_unique<Beautifier3>(false, false);
    e->set_worker_count(workers);
    e->set_resource_folders(pictures.root_path());
    e->set_looks_folder(pictures.looks());
    e->set_source_image(std::move(photo));
    const std::shared_ptr<ZbData> model = face_kind_model();
    e->install_face(B3FaceKind(), model, ZString(""));
    B3FaceModel& face = e->inq_face_model();
    // The model's points, in name order.
    const std::vector<std::string> names = ZbTestWriter::face_point_names();
    const ZVector positions = face_positions(*face.inq_markup(), names, at);
    face.set_markup_positions(positions, false);
    face.set_current_shape(positions, false);
    paint_masks(*e, at);
    e->inq_region(0)->set_circle(55 * at.scale + at.dx, 80 * at.scale + at.dy, 4 * at.scale, 1.5 * at.scale, false);
    e->inq_region(1)->set_circle(105 * at.scale + at.dx, 80 * at.scale + at.dy, 4 * at.scale, 1.5 * at.scale, false);
    e->set_catch_light_image(pictures.light());
    e->set_contact_lens_image(pictures.lens());
    e->set_red_eye(true);
    e->set_settings(every_effect());
    return e;
}

// Writes a lipstick look: one tone layer over the drawn lips, its reference face the
// drawn face itself.
inline bool write_lipstick_look(const QString& path)
{
    const std::vector<std::string> names = ZbTestWriter::face_point_names();
    const ZVector at = face_positions(MarkupData(), names);
    std::vector<int16_t> reference(size_t(at.inq_count()));
    for (int k = 0; k < at.inq_count(); ++k)
        reference[size_t(k)] = int16_t(std::lround(2.0 * at[k]));
    const makeup_test::TestImage lips = makeup_test::TestImage::tone(56, 130, 48, 32, 160, 230);
    return makeup_test::write_file(path, makeup_test::body_look(0, reference, {{lips}}));
}

// A makeup folder holding one lipstick look, "Red Velvet".
class LipstickFolder
{
public:
    LipstickFolder() { write_lipstick_look(dir.filePath("mouth_red_velvet.makeup")); }
    ZFilePath path() const { return ZFilePath(dir.path() + "/", true); }

private:
    QTemporaryDir dir;
};

// The lipstick's settings: five colours from dark to light red and the opacity (the first
// group's 16 settings from 207 on), no gloss, the lashes as they are.
inline void lipstick_settings(std::vector<double>& s, double opacity)
{
    for (int k = 0; k < 5; ++k) {
        s[size_t(207 + 3 * k)] = 0.3 + 0.15 * k;
        s[size_t(208 + 3 * k)] = 0.05 + 0.05 * k;
        s[size_t(209 + 3 * k)] = 0.1 + 0.05 * k;
    }
    s[222] = opacity;
}

// The engine wears the lipstick of the folder.
inline void wear_lipstick(Beautifier3& engine, const LipstickFolder& folder, double opacity = 0.9)
{
    engine.set_makeup_folder(folder.path(), true);
    engine.set_option_by_name(1, "Red Velvet");
    std::vector<double> s = every_effect();
    lipstick_settings(s, opacity);
    engine.set_settings(s);
}

// The drawn face on its own photograph.
inline std::unique_ptr<Beautifier3> engine(bool sixteen_bit, int workers, const Pictures& pictures)
{
    return engine_for(photograph(sixteen_bit), workers, pictures, Placement());
}

// A full render of the whole photograph at level 0 into a new target.
inline ZGeneralPixelMap render(Beautifier3& engine, int mode = 0, int level = 0)
{
    const ZGeneralPixelMap& source = *engine.inq_source_image();
    const ZIntRect view(0, 0, source.width, source.height);
    ZIntRect at_level = view;
    at_level.shift_down(level);
    ZGeneralPixelMap target(at_level.inq_width(), at_level.inq_height(), source.type);
    target.clear();
    engine.render_stage(0, &target, ZIntRect(), view, level, false, mode, true, 0.5);
    return target;
}

inline bool same_bytes(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    const size_t n = size_t(a.width) * size_t(a.bytes_per_pixel);
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), n) != 0)
            return false;
    return true;
}

// The number of differing bytes, for messages.
inline int differing_bytes(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int n = 0;
    const int w = a.width * a.bytes_per_pixel;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < w; ++x)
            n += a.row(y)[x] != b.row(y)[x];
    return n;
}

// An adult woman's face with the drawn face's points placed at (dx, dy) on a photograph of
// pw x ph pixels, found, kept and processed, with its face and hair masks painted.
inline std::unique_ptr<FaceEditState> face_state(int pw, int ph, double dx, double dy)
{
    auto face = std::make_unique<FaceEditState>();
    face->set_kind(1);
    face->set_gender(2, 1);
    face->set_found(1);
    face->set_kept(1);
    face->set_processed(1);
    const std::vector<std::string> names = ZbTestWriter::face_point_names();
    face->set_points(face_positions(MarkupData(), names, Placement{1.0, dx, dy}));
    for (int m = 0; m < 2; ++m) {
        auto mask = std::make_unique<ZGeneralPixelMap>(pw, ph, ZGeneralPixelMap::Alpha8);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const double fx = x - dx, fy = y - dy;
                const bool on = m == 0 ? in_face(fx, fy)
                                       : (fy >= 0 && fy < 45 && fx >= 0 && fx < WIDTH && !in_face(fx, fy + 10));
                mask->row(y)[x] = on ? 255 : 0;
            }
        face->store_layer_image(m, std::move(mask));
    }
    return face;
}

}  // namespace DrawnFace
