/*
 * Owns the two trees of face controls and carries their values to the beautifier engine and to and
 * from streams. The constructor registers the parameter maps that tie controls together. build
 * then creates the nodes, binds sliders to the engine's numbered settings and puts in defaults, so
 * it has to run before values can be read or applied. A control change ends in apply_to_engine,
 * which turns slider positions into one array of settings and sends it with the section switches.
 * The stream methods work on the same trees by control id, and after_load brings dependent state
 * up to date once loading is done.
 */
#include "FaceRetouch/Document/FaceControlSet.h"

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/QZReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// Settings bound to sliders: setting indexes first..last take the control ids
// from first_id upwards. Settings 73-78 have no control.
struct SettingRange {
    // Both ends are included, and a single setting has first equal to last. The highest last (359)
    // has to stay below SETTING_COUNT, because build indexes the slots without a check.
    int first;
    int last;
    // Control id of setting first; the rest follow one by one. In {13, 14, 1962} setting 13 is
    // slider 1962 and setting 14 is slider 1963.
    int32_t first_id;
};
const SettingRange SETTING_RANGES[] = {
    {0, 7, 1250},     {8, 8, 1322},     {9, 9, 1258},     {10, 10, 1414},   {11, 12, 1486},   {13, 14, 1962},
    {15, 15, 1801},   {16, 18, 1488},   {19, 21, 1763},   {22, 22, 1989},   {23, 23, 1992},   {24, 24, 2583},
    {25, 27, 1261},   {28, 28, 1289},   {29, 29, 2582},   {30, 30, 1290},   {31, 32, 1264},   {33, 34, 2237},
    {35, 37, 2154},   {38, 39, 1292},   {40, 40, 2240},   {41, 41, 1269},   {42, 43, 1470},   {44, 44, 1294},
    {45, 45, 1275},   {46, 46, 1357},   {47, 47, 1464},   {48, 48, 1295},   {49, 50, 1287},   {51, 52, 1319},
    {53, 56, 1449},   {57, 59, 1344},   {60, 60, 1350},   {61, 63, 1347},   {64, 64, 1351},   {65, 66, 1453},
    {67, 68, 1417},   {69, 70, 1466},   {71, 72, 1419},   {79, 80, 1429},   {81, 81, 1960},   {82, 84, 1438},
    {85, 85, 1465},   {86, 89, 1810},   {90, 91, 2151},   {92, 92, 2167},   {93, 94, 1820},   {95, 102, 1830},
    {103, 103, 1840}, {104, 104, 1473}, {105, 105, 2584}, {106, 106, 1268}, {107, 107, 1971}, {108, 117, 1976},
    {118, 118, 1993}, {119, 119, 1988}, {120, 122, 1968}, {123, 124, 1972}, {125, 127, 1965}, {128, 129, 1974},
    {130, 130, 1964}, {131, 131, 1850}, {132, 132, 1270}, {133, 133, 1460}, {134, 134, 1271}, {135, 136, 1410},
    {137, 138, 1462}, {139, 140, 1412}, {141, 142, 1990}, {143, 146, 1860}, {147, 148, 2168}, {149, 150, 2171},
    {151, 152, 2174}, {153, 154, 2177}, {155, 155, 1329}, {156, 157, 1475}, {158, 159, 1478}, {160, 161, 1481},
    {162, 163, 1931}, {164, 164, 1934}, {165, 166, 1941}, {167, 176, 1944}, {177, 184, 2159}, {185, 196, 2139},
    {197, 201, 1441}, {202, 202, 1492}, {203, 204, 2214}, {205, 206, 2217}, {207, 350, 1995}, {351, 357, 2230},
    {358, 359, 2241},
};

// Response curves: slider id and gain in percent.
const std::pair<int32_t, int> GAINS[] = {
    {1252, 130}, {1253, 130}, {1255, 130}, {1256, 120}, {1257, 150}, {1258, 60},  {1261, 80},  {1262, 80},
    {1263, 70},  {1264, 500}, {1265, 40},  {1269, 70},  {1287, 50},  {1288, 25},  {1289, 90},  {2582, 50},
    {1290, 40},  {1319, 50},  {1322, 15},  {1329, 600}, {1449, 20},  {1451, 20},  {1460, 10},  {1850, 50},
};

// Range parameters that build gives to a colour control before the parameter maps run for the
// first time. An id that is not a colour control is passed over.
struct ColourDefault {
    int32_t id;
    ZColorNode::RangeParams params;
};
const ColourDefault COLOUR_DEFAULTS[] = {
    {2191, {0.5, 0.5, 0, 1, 0, 1}},      {2190, {0.17, 0.78, 0, 0.43, 0.85, 1}}, {2189, {0.11, 0.98, 0, 1, 0.33, 0.66}},
    {2188, {0.05, 0.83, 0, 1, 0.66, 1}}, {2211, {0.09, 0.78, 0.3, 1, 0.33, 1}},  {2210, {0.5, 0.5, 0, 1, 0, 1}},
    {2209, {0.5, 0.5, 0, 1, 0, 1}},      {2235, {0.5, 0.5, 0, 1, 0, 1}},
};

// Texts that build puts into string combos of the main tree. They are converted as Latin-1, so an
// entry must stay within that character set.
const std::pair<int32_t, const char*> COMBO_TEXT_DEFAULTS[] = {
    {6101, "cremebruleelinereduce#"},
    {6102, "31.10.2014 l mascara doubled"},
    {6103, "snakebite#"},
    {6104, "snakebite#"},
    {6105, "30.10 cat khol top eyeliner light"},
    {6106, "30.10 cat eyeliner flick light"},
    {6107, "blended"},
    {6108, "outline"},
    {6003, "blue.tif"},
    {6002, "Octabox Big.jpg"},
    {6110, "cremebruleelinereduce#"},
};

// Ties a string combo to the engine option types its text sets. A combo_slider_id of 0 means no
// linked combo slider, and a second_type of -1 means only one type. Row 6103 has types 4 and 6, so
// one choice in that combo sets both options.
struct FeatureTableRow {
    int32_t combo_id;
    int32_t combo_slider_id;
    int32_t slider_id;
    int first_type;
    int second_type;
};
const FeatureTableRow FEATURE_ROWS[] = {
    {6005, 4000, 1985, 0, -1}, {6100, 0, 0, 10, -1}, {6111, 0, 0, 13, -1}, {6101, 0, 0, 1, -1},
    {6102, 0, 0, 9, -1},       {6103, 0, 0, 4, 6},   {6104, 0, 0, 3, 5},   {6105, 0, 0, 7, -1},
    {6106, 0, 0, 8, -1},       {6107, 0, 0, 11, -1}, {6108, 0, 0, 12, -1},
};

// Opacity sliders raised to a value when a watched control changes while
// they stand at 0.
struct OpacityRow {
    // Only the listed ids count: the rest of the ten watched places are filled with 0, which the
    // constructor skips. An id of 0 can therefore never be watched.
    int32_t slider;
    int32_t value;
    int32_t watched[10];
};
const OpacityRow OPACITY_ROWS[] = {
    {2010, 75, {6101, 2211, 2208}},
    {2026, 75, {6110, 2239}},
    {2138, 75, {6102}},
    {2212, 75, {6103, 6107, 2209, 2206}},
    {2213, 75, {6104, 6108, 2210, 2207}},
    {2106, 75, {6105}},
    {2122, 75, {6106}},
    {2140, 75, {2188}},
    {2139, 75, {2189}},
    {2141, 75, {2190}},
    {2158, 75, {2191}},
    {1272, 75, {1273}},
    {1270, 75, {1271}},
    {1985, 75, {1993, 1971}},
    {2173, 75, {6003, 2174, 2175, 2176}},
    {2171, 75, {6003, 2174, 2175, 2176}},
    {2172, 75, {6003, 2174, 2175, 2176}},
    {1960, 75, {6004}},
    {2170, 75, {6002}},
    {2168, 75, {6002}},
    {2169, 75, {6002}},
    {1474, 75, {1477, 1480}},
    {2230, 100, {2235, 2236, 2231, 2241, 2242}},
};

// Names exchanged in combo 6107 by after_load. The two tables stay separate because the same name
// maps differently: "thin" becomes "whole lid" here but "outline" for combo 6108.
const FaceControlSet::RenamePair EYE_SHADOW_RENAMES[] = {
    {"curve", "whole lid"}, {"fan", "almond"},       {"flick", "blended outer"}, {"full crease", "whole lid"},
    {"smokey", "almond"},   {"soft fan", "whole lid"}, {"sweep", "whole lid"},     {"thin", "whole lid"},
    {"none", "whole lid"},
};
const FaceControlSet::RenamePair EYE_LINER_RENAMES[] = {
    {"half", "outline"},
    {"thick", "smudge"},
    {"thin", "outline"},
    {"none", "outline"},
};

// Calls f for each slider of a tree, at any depth the tree's own walk reaches. The kind test is
// what makes the static_cast valid. A null tree is simply an empty walk.
void visit_sliders(ZRootNode* tree, const std::function<void(ZSliderNode&)>& f)
{
    if (!tree)
        return;
    tree->for_each_node([&](ZBaseNode& n) {
        if (n.inq_kind() == ZBaseNode::KIND_SLIDER)
            f(static_cast<ZSliderNode&>(n));
    });
}
// Section id -> engine section kind; 105 drives kinds 4 and 5.
const std::pair<int32_t, int> SECTION_KINDS[] = {{100, 0}, {101, 1}, {102, 2}, {103, 3}, {104, 6},
                                                 {105, 4}, {106, 7}, {108, 8}, {105, 5}};

// The sliders of eye 0 and eye 1 whose settings an eye switched off gets at 0.
const std::pair<int32_t, int32_t> EYE_SLIDERS[] = {
    {1462, 1463}, {1410, 1411}, {1990, 1991}, {1412, 1413}, {1417, 1418}, {1429, 1430}, {1344, 1347}, {1345, 1348},
    {1346, 1349}, {1350, 1351}, {1453, 1454}, {1419, 1420}, {1475, 1476}, {1478, 1479}, {1481, 1482}, {2171, 2172},
    {2174, 2175}, {2177, 2178}, {1466, 1467}, {2168, 2169}, {1860, 1862}, {1861, 1863},
};

// The setting indexes of one eye's sliders (the binding is the same for every set).
std::vector<size_t> eye_setting_indexes(const std::vector<FaceControlSet::SettingSlot>& slots, int eye)
{
    // Indexes are returned instead of slider pointers, so the list holds for another set with the
    // same binding. A slider id bound to no setting adds nothing, and the search stops at the
    // first slot that has the id.
    std::vector<size_t> indexes;
    for (const auto& row : EYE_SLIDERS) {
        const int32_t id = eye == 0 ? row.first : row.second;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].slider && slots[i].slider->inq_id() == id) {
                indexes.push_back(i);
                break;
            }
    }
    return indexes;
}

} // namespace

FaceControlSet::FaceControlSet() : main_tree(std::make_unique<ZRootNode>()), second_tree(std::make_unique<ZRootNode>())
{
    // The maps name their controls by id and belong to the main tree, which build fills with nodes
    // later. The second tree gets no maps. build and after_load are the places that run them.
    ZRootNode* tree = main_tree.get();
    const std::pair<int32_t, int32_t> simple[] = {{2191, 2203}, {2190, 2148}, {2189, 2142}, {2188, 2145}};
    for (const auto& [colour, slider] : simple)
        tree->add_params_map(std::make_unique<SimpleColorNodeMap>(colour, slider, tree));

    tree->add_params_map(std::make_unique<ShinyColorNodeMap>(2211, 2208, 1995, tree));
    auto shiny2 = std::make_unique<ShinyColorNodeMap>(2210, 2207, 2027, tree);
    shiny2->add_base(2059);
    tree->add_params_map(std::move(shiny2));
    auto shiny3 = std::make_unique<ShinyColorNodeMap>(2209, 2206, 2043, tree);
    shiny3->add_base(2075);
    tree->add_params_map(std::move(shiny3));

    auto black1 = std::make_unique<ShinyBlackNodeMap>(8, 2219, 2091, tree);
    black1->add_base(2107);
    tree->add_params_map(std::move(black1));
    tree->add_params_map(std::make_unique<ShinyBlackNodeMap>(16, 2220, 2123, tree));

    for (const OpacityRow& row : OPACITY_ROWS) {
        // One map per row, so a control listed in several rows acts on several sliders: a change
        // of 6003 is watched for 2171, 2172 and 2173.
        auto map = std::make_unique<CheckZeroOpacityMap>(row.slider, row.value, tree);
        for (int32_t id : row.watched)
            if (id != 0)
                map->add_watched(id);
        tree->add_params_map(std::move(map));
    }
    tree->add_params_map(std::make_unique<SimpleColorNodeMap>(2235, 2232, tree));
}

FaceControlSet::~FaceControlSet() = default;

void FaceControlSet::build()
{
    // Both trees have to be filled first, since all the binding below finds its controls by id.
    build_face_control_tree(*main_tree);
    build_second_control_tree(*second_tree);

    // Starting from fresh slots drops earlier slider pointers and gains. A setting whose id is
    // missing or is not a slider keeps a null pointer, and engine_values then gives 0 for it.
    setting_slots.assign(SETTING_COUNT, SettingSlot{});
    for (const SettingRange& r : SETTING_RANGES)
        for (int i = r.first; i <= r.last; ++i)
            setting_slots[size_t(i)].slider = dynamic_cast<ZSliderNode*>(find_control(r.first_id + (i - r.first)));

    for (const auto& [id, percent] : GAINS) {
        const double g = percent / 100.0;
        // The curve belongs to the setting slot, not to the slider node, so a gain only works for
        // an id that SETTING_RANGES has already bound.
        auto slot = std::find_if(setting_slots.begin(), setting_slots.end(),
                                 [id = id](const SettingSlot& s) { return s.slider && s.slider->inq_id() == id; });
        if (slot == setting_slots.end() || g == 0)
            continue;
        slot->gain = g;
        // The curve is two straight lines that meet at the knee and end at 1 for an input of 1.
        // Gain 5 gives knee 0.15, knee value 0.75 and upper slope 0.25 / 0.85, about 0.29. Gain
        // 0.6 gives knee 0.75, knee value 0.45 and upper slope 0.55 / 0.25 = 2.2. Capping the knee
        // at 0.75 keeps the divisor 1 - knee above 0 for small gains.
        slot->knee = std::min(0.75, 0.75 / g);
        slot->knee_value = slot->knee * g;
        slot->upper_slope = (1 - slot->knee_value) / (1 - slot->knee);
    }

    for (const ColourDefault& c : COLOUR_DEFAULTS)
        if (auto* colour = dynamic_cast<ZColorNode*>(find_control(c.id)))
            colour->set_range_params(c.params);
    for (const auto& [id, text] : COMBO_TEXT_DEFAULTS)
        if (auto* combo = find_node_as<ZStringComboNode>(main_tree.get(), id))
            combo->set_value_text(QString::fromLatin1(text), 0);
    link_lighting();
    // Runs after the colour and combo defaults are set, so that the maps work from those values.
    main_tree->apply_params_maps(0);

    // Only rows with a combo slider are linked; in the present table that is 6005, joined through
    // 4000 to slider 1985.
    for (const FeatureTableRow& row : FEATURE_ROWS)
        if (row.combo_slider_id != 0)
            if (auto* link = dynamic_cast<ZStringComboSliderNode*>(find_control(row.combo_slider_id)))
                link->bind(row.combo_id, row.slider_id);
}

ZBaseNode* FaceControlSet::find_control(int32_t id) const
{
    // The main tree is asked first, so it wins if both trees hold the id. The result is null when
    // neither does, and it stays owned by its tree.
    if (ZBaseNode* n = main_tree->find_node(id))
        return n;
    return second_tree->find_node(id);
}

void FaceControlSet::reset_controls()
{
    main_tree->reset_tree();
    second_tree->reset_tree();
}

void FaceControlSet::set_section110_enabled(bool on)
{
    // Does nothing when the main tree has no section 110.
    if (auto* section = find_node_as<ZSectionNode>(main_tree.get(), 110))
        section->set_on(on);
}

void FaceControlSet::set_context_flags(int first, int second, int third, int fourth, int kind)
{
    (void)fourth;
    // The third argument counts the other way round: its bit is set when it is 0. First 1, second
    // 0, third 0 and kind 2 give 1 + 4 + 16 = 21. A kind other than 1 or 2 adds no bit. Only the
    // main tree gets the mask.
    uint32_t flags = 0;
    if (first != 0)
        flags |= 1;
    if (second != 0)
        flags |= 2;
    if (third == 0)
        flags |= 4;
    if (kind == 1)
        flags |= 8;
    if (kind == 2)
        flags |= 16;
    main_tree->set_mask(flags);
}

void FaceControlSet::after_load()
{
    // To be called once the stored values are in the controls, because maps and section marks are
    // worked out from what the tree holds at that moment. The two combos then have their texts
    // exchanged through the rename tables; a text that is not in its table stays as it is.
    main_tree->apply_params_maps(0);
    main_tree->update_section_marks();
    rename_value(EYE_SHADOW_RENAMES, int(std::size(EYE_SHADOW_RENAMES)),
                 find_node_as<ZStringComboNode>(main_tree.get(), 6107));
    rename_value(EYE_LINER_RENAMES, int(std::size(EYE_LINER_RENAMES)),
                 find_node_as<ZStringComboNode>(main_tree.get(), 6108));
}

void FaceControlSet::link_lighting()
{
    // The three sliders are the ones bound to settings 125 to 127. Both trees must already be
    // built, or nothing is found and nothing is linked.
    if (auto* lighting = dynamic_cast<ZLightingNode*>(find_control(9000)))
        lighting->bind_sliders(1965, 1966, 1967);
}

void FaceControlSet::rename_value(const RenamePair* pairs, int count, ZStringComboNode* combo)
{
    if (!combo || !pairs)
        return;
    // The match is exact, including case. Returning after the first hit keeps a new name from
    // being looked up again by a later pair, so renames never chain.
    for (int i = 0; i < count; ++i)
        if (combo->inq_text() == QLatin1String(pairs[i].from)) {
            combo->set_value_text(QString::fromLatin1(pairs[i].to), 0);
            return;
        }
}

std::map<int32_t, FaceControlSet::FeatureRow> FaceControlSet::feature_table()
{
    // Built once, on the first call, and handed out as a copy, so callers may change their map
    // freely. The map is keyed and ordered by combo id, whatever the order of the rows.
    static const std::map<int32_t, FeatureRow> table = [] {
        std::map<int32_t, FeatureRow> t;
        for (const FeatureTableRow& r : FEATURE_ROWS) {
            FeatureRow row{r.combo_slider_id, r.slider_id, {r.first_type}};
            if (r.second_type >= 0)
                row.feature_types.push_back(r.second_type);
            t[r.combo_id] = row;
        }
        return t;
    }();
    return table;
}

std::vector<int> FaceControlSet::switched_off_sections()
{
    return {100, 102, 103, 108};
}

// ---- the engine ------------------------------------------------------------------------

std::vector<double> FaceControlSet::engine_values(bool raw) const
{
    // One value per setting, in setting order. Settings without a slider stay at 0, so the
    // positions never shift. With raw set, sliders of section 106 ignore both their current
    // position and their curve.
    std::vector<double> values(setting_slots.size(), 0.0);
    for (size_t i = 0; i < setting_slots.size(); ++i) {
        const SettingSlot& slot = setting_slots[i];
        if (!slot.slider)
            continue;
        if (raw && slot.slider->inq_section_id() == 106) {
            values[i] = slot.slider->inq_default();
            continue;
        }
        double v = slot.slider->inq_effective_fraction();
        // Below the knee the value is multiplied by the gain, above it the flatter or steeper
        // second line takes over. With gain 0.6 a fraction of 0.5 becomes 0.3, and 0.8 becomes
        // 0.05 x 2.2 + 0.45 = 0.56. A gain of 0 marks a slot without a curve.
        if (v > 0 && slot.gain != 0)
            v = v < slot.knee ? v * slot.gain : (v - slot.knee) * slot.upper_slope + slot.knee_value;
        values[i] = v;
    }
    return values;
}

void FaceControlSet::apply_to_engine(const FaceEditState& face, Beautifier3& engine, bool raw) const
{
    // The eye zeroes go into this local array and not into the sliders, so switching an eye on
    // again brings its old values back.
    std::vector<double> values = engine_values(raw);
    // A set that was never built has no settings to give.
    if (values.size() == size_t(SETTING_COUNT)) {
        // Every built set has the same binding: the lists are made once.
        static const std::vector<size_t> eye_indexes[2] = {eye_setting_indexes(setting_slots, 0),
                                                           eye_setting_indexes(setting_slots, 1)};
        // A cleared flag for an eye zeroes only that eye's settings from EYE_SLIDERS; settings
        // shared by both eyes are left as they are.
        for (int eye = 0; eye < 2; ++eye)
            if (!face.inq_ey_flag(eye))
                for (size_t k : eye_indexes[eye])
                    values[k] = 0;
        engine.set_settings(values);
    }
    for (const auto& [section_id, kind] : SECTION_KINDS) {
        // Kind 7 belongs to section 106. Raw mode turns it off whatever the section says, in step
        // with engine_values, which ignores that section's slider positions.
        if (raw && kind == 7) {
            engine.set_switch(7, false, false);
            continue;
        }
        // A section missing from the main tree leaves the engine's switch as it was. Section 105
        // occurs twice in the table, so its state goes to both kind 4 and kind 5.
        if (auto* section = find_node_as<ZSectionNode>(main_tree.get(), section_id))
            engine.set_switch(kind, section->inq_on(), false);
    }
}

void FaceControlSet::on_control_changed(const FaceEditState& face, Beautifier3& engine, ZBaseNode& control,
                                        const FaceResourceFolders* folders) const
{
    // A null folders pointer means the shared instance. The folders are only used to turn the
    // image names of combos 6002 and 6003 into paths.
    const FaceResourceFolders& dirs = folders ? *folders : FaceResourceFolders::instance();
    const int32_t id = control.inq_id();
    // Checkboxes and combos pass on a value of their own that is not among the numbered settings.
    // Other kinds, sliders included, need nothing here, because the call at the end sends all
    // settings again.
    switch (control.inq_kind()) {
    case ZBaseNode::KIND_CHECKBOX: {
        const bool checked = static_cast<ZCheckboxNode&>(control).inq_checked();
        if (id == 5000)
            engine.set_shape_flag(checked);
        else if (id == 5001)
            engine.set_red_eye(checked);
        break;
    }
    case ZBaseNode::KIND_INTEGER_COMBO: {
        const int32_t value = static_cast<ZIntegerComboNode&>(control).inq_value();
        if (id == 6000)
            engine.set_sp_value(value);
        else if (id == 6004)
            engine.select_hair_swatch(value);
        break;
    }
    case ZBaseNode::KIND_STRING_COMBO: {
        const QString& text = static_cast<ZStringComboNode&>(control).inq_text();
        if (id == 6001) {
            // An empty text leaves the engine's present skin texture in place.
            if (!text.isEmpty())
                engine.set_skin_texture(text);
        } else if (id == 6002) {
            engine.set_catch_light_image(dirs.catch_light_path(ZUString::from_qstring(text)));
        } else if (id == 6003) {
            engine.set_contact_lens_image(dirs.contact_lens_path(ZUString::from_qstring(text)));
        } else {
            // feature_table returns a copy, so it has to be held in a local for the iterator to
            // stay valid.
            const auto table = feature_table();
            const auto row = table.find(id);
            if (row != table.end())
                for (int type : row->second.feature_types)
                    engine.set_option_by_name(type, text);
        }
        break;
    }
    default:
        break;
    }
    // Runs for every control, even one with no case above, so the settings and section switches
    // always reflect the trees after a change. It uses the normal mode, never raw.
    apply_to_engine(face, engine, false);
}

// ---- stream values -------------------------------------------------------------------

void FaceControlSet::write_slider_values(ZWStream& out) const
{
    // The list is made of id and value pairs, 32 bits each, closed by -1. A slider 1250 at 40
    // alone would give 1250, 40, -1. Since the reader stops at any negative id, control ids must
    // not be negative.
    for (ZRootNode* tree : {main_tree.get(), second_tree.get()})
        visit_sliders(tree, [&](ZSliderNode& s) {
            if (!s.inq_saved())
                return;
            out.write_int32(s.inq_id());
            // A masked slider is stored at its default, so its hidden position does not reach the
            // stream.
            out.write_int32(s.is_masked() ? s.inq_default() : s.inq_current());
        });
    out.write_int32(-1);
}

bool FaceControlSet::read_slider_values(ZRStream& in, bool keep_section_106, bool keep_sections_100_102_103,
                                        bool* kept_any)
{
    // The whole list is read before any slider changes, so that a list cut
    // short leaves the face as it was.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (;;) {
        int32_t id = 0;
        if (!in.read_int32(id))
            return false;
        // Any negative id ends the list, and no value follows it.
        if (id < 0)
            break;
        int32_t value = 0;
        if (!in.read_int32(value))
            return false;
        pairs.emplace_back(id, value);
    }
    bool kept = false;
    for (const auto& [id, value] : pairs) {
        auto* slider = dynamic_cast<ZSliderNode*>(find_control(id));
        // Ids that are not sliders here are passed over, so a list with unknown ids still loads.
        // Sliders that the list does not name keep their values, and if an id occurs twice the
        // later value is set last.
        if (!slider)
            continue;
        const int32_t section = slider->inq_section_id();
        if (keep_sections_100_102_103 && (section == 100 || section == 102 || section == 103)) {
            // Only sections 100, 102 and 103 count as kept; sliders skipped for section 106 are
            // not reported through kept_any.
            kept = true;
            continue;
        }
        if (keep_section_106 && section == 106)
            continue;
        slider->set_value(value, 0);
    }
    // The flag is only ever raised, never cleared, so the caller must set it to false beforehand
    // and can gather the result of several reads in it.
    if (kept && kept_any)
        *kept_any = true;
    return true;
}

void FaceControlSet::write_feature_names(ZBOFStreamWriter& writer, const FaceEditState& face,
                                         int section_filter) const
{
    const std::map<int32_t, FeatureRow> table = feature_table();
    // Going by type first fixes the packet order by option type instead of by combo id. Types that
    // no row names, 2 and 14 at present, write nothing.
    for (int type = 0; type < 15; ++type)
        for (const auto& [combo_id, row] : table) {
            if (std::find(row.feature_types.begin(), row.feature_types.end(), type) == row.feature_types.end())
                continue;
            ZBaseNode* combo = find_control(combo_id);
            if (!combo || combo->inq_kind() != ZBaseNode::KIND_STRING_COMBO || !combo->inq_saved())
                continue;
            // The name comes from the face's state, not from the combo's text. The combo only
            // decides whether it is written, through its kind, its saved flag and its section.
            const ZUString& name = face.inq_option_name(type);
            if (name.length() == 0)
                continue;
            // A filter of 0 lets all sections through.
            if (section_filter != 0 && combo->inq_section_id() != section_filter)
                continue;
            writer.begin_packet(choice_string_packet_type(type)).write_ustring(name);
            writer.end_packet(false, false);
        }
}

void FaceControlSet::write_section_flags(ZWStream& out) const
{
    // Each section takes 5 bytes, a 32-bit id and one byte for the flag. There is no count or end
    // mark, so the reader has to be told the length.
    for (const Section& s : inq_sections()) {
        out.write_int32(s.id);
        out.write_int8(s.open ? 1 : 0);
    }
}

void FaceControlSet::read_section_flags(ZRStream& in, int length)
{
    constexpr int RECORD_SIZE = 5;
    std::vector<Section> read;
    // Only whole records are read. A length of 12 gives two records, and the 2 bytes left over are
    // skipped so that the stream ends up just past the block.
    int left = length;
    for (; left >= RECORD_SIZE; left -= RECORD_SIZE) {
        int32_t id = 0;
        uint8_t open = 0;
        // The sections are changed only after the loop, so a failed read leaves all of them as
        // they were.
        if (!in.read_int32(id) || !in.read_uint8(open))
            return;
        read.push_back({id, open != 0});
    }
    in.skip(left);
    for (const Section& s : read)
        set_section_open(s.id, s.open);
}

// ---- values by id ---------------------------------------------------------------------

bool FaceControlSet::set_slider_value(int32_t id, int32_t value)
{
    // False means that no slider has this id in either tree, and nothing is changed.
    auto* slider = dynamic_cast<ZSliderNode*>(find_control(id));
    if (!slider)
        return false;
    slider->set_value(value, 0);
    return true;
}

bool FaceControlSet::inq_slider_value(int32_t id, int32_t& value) const
{
    auto* slider = dynamic_cast<ZSliderNode*>(find_control(id));
    // On failure the caller's value is left untouched.
    if (!slider)
        return false;
    value = slider->inq_current();
    return true;
}

std::map<int32_t, int32_t> FaceControlSet::inq_slider_values() const
{
    std::map<int32_t, int32_t> values;
    // emplace keeps the first entry for an id, so the main tree wins here just as in find_control.
    // Unlike write_slider_values this takes unsaved sliders too, and gives masked ones at their
    // current value.
    for (ZRootNode* tree : {main_tree.get(), second_tree.get()})
        visit_sliders(tree, [&](ZSliderNode& s) { values.emplace(s.inq_id(), s.inq_current()); });
    return values;
}

void FaceControlSet::set_section_open(int32_t id, bool open)
{
    for (ZRootNode* tree : {main_tree.get(), second_tree.get()})
        for (const auto& child : tree->inq_children())
            if (child->inq_id() == id && child->inq_kind() == ZBaseNode::KIND_SECTION) {
                static_cast<ZSectionNode*>(child.get())->set_on(open);
                return;
            }
}

std::vector<FaceControlSet::Section> FaceControlSet::inq_sections() const
{
    // The main tree's sections come first, then the second tree's, each in child order;
    // write_section_flags stores them in this order.
    std::vector<Section> sections;
    for (ZRootNode* tree : {main_tree.get(), second_tree.get()})
        for (const auto& child : tree->inq_children())
            if (child->inq_kind() == ZBaseNode::KIND_SECTION)
                sections.push_back({child->inq_id(), static_cast<ZSectionNode*>(child.get())->inq_on()});
    return sections;
}
