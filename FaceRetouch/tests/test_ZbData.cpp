// Face-kind model files: a synthetic face written by the tests' own writer reads back
// value for value; optional sections, map limits and per-point counts; every cut at a
// section boundary and random byte damage give the file or key-value exception, never a
// crash, and a refused read leaves the record as it was. Face-kind keys as a table.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/tests/KeyValueRoundTrip.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <string>

using KeyValueRoundTrip::text;
using namespace ZbTestWriter;

namespace {

// Sends model bytes through a real file: put() stores them in the test's own folder,
// ZbData::read() loads that path, and outcome() turns what happened into a short word, so tables
// of cases can compare plain strings.
class ZbFiles : public ::testing::Test
{
protected:
    // Truncate makes a second call under the same name replace the first file, so with the default
    // name a test holds one model file at a time. The checks are EXPECT because ASSERT needs a
    // void function. The file is closed before its path is handed out, so the reader finds all the
    // bytes on disk.
    ZFilePath put(const std::string& bytes, const char* name = "female.zb")
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        return ZFilePath(path);
    }

    // "ok", "file <code>" or "key-value" for the exception the read raised.
    std::string outcome(const std::string& bytes, ZbData& record, int32_t pose = 0)
    {
        // An exception of another type, such as std::bad_alloc from an unchecked count, is not
        // caught here and fails the test. Both key-value exceptions give the same word because
        // callers care only that the key-value layer refused.
        try {
            record.read(put(bytes), pose);
        } catch (const ZFileException& e) {
            return "file " + std::to_string(e.code);
        } catch (const ZKVDException&) {
            return "key-value";
        } catch (const ZKVDRException&) {
            return "key-value";
        }
        return "ok";
    }
    // For cases that need the result alone: the record is new for each call and dropped
    // afterwards. Tests about what a refused read leaves behind must pass their own record.
    std::string outcome(const std::string& bytes)
    {
        ZbData record;
        return outcome(bytes, record);
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files, and the
    // folder is deleted with it.
    QTemporaryDir folder;
};

// The count is asserted first so the loop cannot index past the end. An ASSERT here leaves only
// this helper; the calling test goes on to its next check.
void expect_vector(const ZShortVector& got, const std::vector<int16_t>& want, const char* what)
{
    ASSERT_EQ(got.inq_count(), int(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[int(i)], want[i]) << what << " " << i;
}

// Exact comparison is right for the divisors used, 16 and 4: dividing a 16-bit integer by a power
// of two loses nothing in a double, as 24 / 16 = 1.5.
void expect_scaled(const ZVector& got, const std::vector<int16_t>& want, double divisor, const char* what)
{
    ASSERT_EQ(got.inq_count(), int(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[int(i)], want[i] / divisor) << what << " " << i;
}

// A two-channel map is expected as BGRA8 with the file's two bytes in channels 1 and 2 and zero in
// 0 and 3; other maps are one byte a pixel. In a map 7 wide, pixel (2, 1) takes bytes 2 * (1 * 7 +
// 2) = 18 and 19.
void expect_map(const ZGeneralPixelMap* got, const Map& want, bool two_channel, const char* what)
{
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->type, two_channel ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8) << what;
    // An empty map must still be an object, not null. Only the product of its sides is checked, so
    // either side may come back as zero.
    if (want.width == 0 || want.height == 0) {
        EXPECT_EQ(got->width * got->height, 0) << what << ": an empty map";
        return;
    }
    ASSERT_EQ(got->width, want.width) << what;
    ASSERT_EQ(got->height, want.height) << what;
    EXPECT_EQ(got->type, two_channel ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8) << what;
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x) {
            const uint8_t* px = got->row(y) + x * (two_channel ? 4 : 1);
            if (two_channel) {
                const size_t at = 2 * (size_t(y) * size_t(want.width) + size_t(x));
                ASSERT_EQ(px[0], 0) << what;
                ASSERT_EQ(px[1], want.bytes[at]) << what;
                ASSERT_EQ(px[2], want.bytes[at + 1]) << what;
                ASSERT_EQ(px[3], 0) << what;
            } else {
                ASSERT_EQ(px[0], want.bytes[size_t(y) * size_t(want.width) + size_t(x)]) << what;
            }
        }
}

} // namespace

TEST_F(ZbFiles, ASyntheticFaceReadsBackValueForValue)
{
    // The two passes switch both encodings in opposite directions, so two reads cover binary and
    // text for the mesh as well as the markup.
    for (bool binary_mesh : {true, false}) {
        SCOPED_TRACE(binary_mesh ? "binary mesh, text markup" : "text mesh, binary markup");
        Model m = synthetic_face();
        m.binary_mesh = binary_mesh;
        m.binary_markup = !binary_mesh;
        ZbData z;
        // Pose 1, unlike the helper's default 0, shows that the argument reaches both pose_flag
        // and side_selector.
        ASSERT_EQ(outcome(write(m).bytes, z, 1), "ok");
        const int p = int(m.names.size());
        ASSERT_EQ(z.inq_point_count(), p);
        EXPECT_EQ(z.pose_flag, 1);
        EXPECT_EQ(z.side_selector, 1);
        for (int i = 0; i < 10; ++i)
            expect_vector(z.group_masks[i], m.vectors[size_t(GROUP_MASKS + i)], "group mask");
        expect_vector(z.point_visibility, m.vectors[VISIBILITY], "visibility");
        for (int i = 0; i < 3; ++i)
            expect_scaled(z.model_vectors[i], m.vectors[size_t(MODEL_VECTORS + i)], 16, "model vector");
        ASSERT_EQ(z.model_index.inq_count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(z.model_index[i], m.vectors[MODEL_INDEX][size_t(i)]);
        expect_vector(z.colour_point_map, m.vectors[COLOUR_POINT_MAP], "colour point map");
        expect_vector(z.fit_exclusion_flags, m.vectors[FIT_EXCLUSION], "fit exclusion");

        // The sample matrix: 2P x N, each coordinate inside its column's rectangle.
        ASSERT_EQ(z.sample_matrix.inq_rows(), 2 * p);
        // One column per rectangle, with x and y of each point in rows 2i and 2i + 1. Corners are
        // stored in 1/32 units and each point as a 0 to 255 fraction of the rectangle: with left
        // 2, right 10 and a byte of 51, x is 2 + 8 * 51 / 255 = 3.6.
        ASSERT_EQ(z.sample_matrix.inq_columns(), int(m.columns.size()));
        for (size_t j = 0; j < m.columns.size(); ++j) {
            const Column& c = m.columns[j];
            const double left = c.x0 / 32.0, top = c.y0 / 32.0, right = c.x1 / 32.0, bottom = c.y1 / 32.0;
            // The synthetic columns put point 0 on the left top corner and the last point on the
            // right bottom one. The reader must hit both corners exactly, without rounding from
            // the division by 255.
            EXPECT_EQ(z.sample_matrix(0, int(j)), left);
            EXPECT_EQ(z.sample_matrix(1, int(j)), top);
            EXPECT_EQ(z.sample_matrix(2 * p - 2, int(j)), right);
            EXPECT_EQ(z.sample_matrix(2 * p - 1, int(j)), bottom);
            for (int i = 0; i < p; ++i) {
                // Division by 255 is not exact in binary, so points between the corners get the
                // few last-place units that ASSERT_DOUBLE_EQ allows.
                ASSERT_DOUBLE_EQ(z.sample_matrix(2 * i, int(j)), left + (right - left) * c.uv[size_t(2 * i)] / 255.0);
                ASSERT_DOUBLE_EQ(z.sample_matrix(2 * i + 1, int(j)), top + (bottom - top) * c.uv[size_t(2 * i + 1)] / 255.0);
            }
        }
        expect_vector(z.basis_column_masks[0], m.vectors[BASIS_MASKS], "basis mask open");
        expect_vector(z.basis_column_masks[1], m.vectors[BASIS_MASKS + 1], "basis mask closed");
        for (int i = 0; i < 10; ++i)
            expect_scaled(z.model_shapes[i], m.vectors[size_t(SECTION8 + i)], 16, "model shape");
        // The last three of the thirteen vectors go to further_vectors. The thirteenth is in
        // quarters, not sixteenths: a stored 10 means 2.5 there and 0.625 in the other two.
        expect_scaled(z.further_vectors[0], m.vectors[SECTION8 + 10], 16, "field-23 source");
        expect_scaled(z.further_vectors[1], m.vectors[SECTION8 + 11], 16, "further 1");
        expect_scaled(z.further_vectors[2], m.vectors[SECTION8 + 12], 4, "thirteenth at a quarter");
        expect_vector(z.blend_exempt_flags, m.vectors[BLEND_EXEMPT], "blend exempt");
        for (int i = 0; i < 3; ++i)
            expect_scaled(z.pose_variants[i], m.vectors[size_t(POSE_VARIANTS + i)], 16, "pose variant");
        expect_scaled(z.further_vectors[4], m.vectors[MEAN_SHAPE], 16, "mean shape");
        // The synthetic maps sit on the limits: width 1024 is read here, while
        // RefusedSizesAndCounts has 1025 refused, and a width of 0 gives an empty map rather than
        // an error.
        expect_map(z.template_maps[0].get(), m.maps[0], true, "map 1");
        expect_map(z.template_maps[1].get(), m.maps[1], false, "map 2 (width 1024)");
        expect_map(z.template_maps[2].get(), m.maps[2], false, "map 3 (width 0)");

        ASSERT_NE(z.mesh, nullptr);
        EXPECT_TRUE(*z.mesh == m.mesh);
        ASSERT_NE(z.markup, nullptr);
        ASSERT_EQ(z.markup->inq_point_count(), p);
        for (int i = 0; i < p; ++i) {
            // Points are looked up by name, so a swap of names shows as well as a wrong position.
            // Point 4 must be at (6, 199) with set state 1.
            const MarkupPoint* point = z.markup->find_point(m.names[size_t(i)].c_str());
            ASSERT_NE(point, nullptr);
            EXPECT_EQ(point->inq_position().x, i * 1.5);
            EXPECT_EQ(point->inq_position().y, 200 - i * 0.25);
            EXPECT_EQ(point->inq_set_state(), i % 3);
        }

        expect_scaled(z.further_vectors[3], m.section17[0], 4, "direction vectors");
        expect_scaled(z.extra_vectors[0], m.section17[1], 4, "section 17 second");
        EXPECT_EQ(z.engine_flag, 1);
        expect_map(z.template_maps[3].get(), m.maps_18_19[0], false, "map 4");
        expect_map(z.template_maps[4].get(), m.maps_18_19[1], false, "map 5 (height 0)");
        expect_scaled(z.extra_vectors[1], m.section20, 16, "section 20");
        expect_map(z.template_maps[5].get(), m.maps_21_22[0], false, "map 6");
        expect_map(z.template_maps[6].get(), m.maps_21_22[1], false, "map 7 (height 1024)");
        expect_map(z.template_maps[7].get(), m.map23, false, "map 8 (width 2048)");
        expect_scaled(z.engine_point_vector, m.section23, 16, "engine point vector");
        // The sum is 3 when each of the three flags is 1. Even a complete file leaves spare_map
        // null.
        EXPECT_EQ(z.section_present[0] + z.section_present[1] + z.section_present[2], 3);
        EXPECT_EQ(z.spare_map, nullptr);
    }
}

TEST_F(ZbFiles, OptionalSections)
{
    struct Case
    {
        // The present flags stand for sections 20, 21 and 22 in that order; map8 tells whether
        // section 23, with its map and vector, was written.
        int last_section;
        uint8_t present[3];
        bool map8;
    };
    // Each row adds one section to the row before, so a flag set too early or too late fails at
    // the row where it turns.
    const Case cases[] = {
        {19, {0, 0, 0}, false}, {20, {1, 0, 0}, false}, {21, {1, 1, 0}, false},
        {22, {1, 1, 1}, false}, {23, {1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_section);
        Model m = synthetic_face(3, 8);
        m.last_section = c.last_section;
        ZbData z;
        ASSERT_EQ(outcome(write(m).bytes, z), "ok");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(z.section_present[k], c.present[k]) << k;
        EXPECT_EQ(z.template_maps[7] != nullptr, c.map8);
        EXPECT_EQ(z.engine_point_vector.inq_count(), c.map8 ? 8 : 0);
        EXPECT_EQ(z.engine_flag, 1);
    }
    // A file that ends inside section 23: its vector is missing.
    Model m = synthetic_face(3, 8);
    const File f = write(m);
    // The cut takes off eight 16-bit values and their 32-bit count, 20 bytes, leaving map 8
    // complete. Section 23 may be absent but not half there, so this is refused rather than read
    // as a file that ends at section 22.
    EXPECT_EQ(outcome(f.bytes.substr(0, size_t(f.ends[23]) - 8 * 2 - 4)), "file 3");
}

// The skin prior: map 6 placed by the second vector of section 17. It is taken only when the
// map has pixels and the vector gives every face point a place on it; otherwise the record
// has no prior and the rest of the model reads as before.
TEST_F(ZbFiles, SkinPriorFromMapSixAndSectionSeventeen)
{
    Map prior;
    prior.width = 40;
    prior.height = 30;
    // 251 does not divide by the width, so rows start on different values (row 1 on 40, row 7 on
    // 280 - 251 = 29) and a shifted row would be noticed.
    for (int i = 0; i < 40 * 30; ++i)
        prior.bytes.push_back(uint8_t(i % 251));
    // Points in quarter pixels, all on the 40 x 30 map: x 0 .. 39.5, y 0 .. 29.75.
    const auto on_map = [](int p) {
        std::vector<int16_t> v(size_t(2 * p));
        for (int i = 0; i < p; ++i) {
            // Stored in quarters: point 3 gets 21 and 15, which is (5.25, 3.75) on the map.
            v[size_t(2 * i)] = int16_t((i * 7) % 159);
            v[size_t(2 * i + 1)] = int16_t((i * 5) % 120);
        }
        return v;
    };
    struct Case
    {
        const char* what;
        std::function<void(Model&)> edit;
        bool present;
    };
    // The far edge counts as on the map: 160 / 4 = 40 equals the width and is taken, 161 / 4 =
    // 40.25 is not. Entries 4 and 5 are x and y of point 2, entry 2 is x of point 1. The vector
    // must hold exactly two values per point.
    const Case cases[] = {
        {"every point on the map", [](Model&) {}, true},
        {"points on the map's far edges", [](Model& m) { m.section17[1][0] = 160; m.section17[1][1] = 120; }, true},
        {"one value short", [](Model& m) { m.section17[1].pop_back(); }, false},
        {"one pair too many", [](Model& m) { m.section17[1].insert(m.section17[1].end(), {0, 0}); }, false},
        {"no vector", [](Model& m) { m.section17[1].clear(); }, false},
        {"a point right of the map", [](Model& m) { m.section17[1][4] = 161; }, false},
        {"a point below the map", [](Model& m) { m.section17[1][5] = 121; }, false},
        {"a point left of the map", [](Model& m) { m.section17[1][2] = -1; }, false},
        {"an empty map", [](Model& m) { m.maps_21_22[0] = Map(); }, false},
        {"no section 21", [](Model& m) { m.last_section = 20; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = synthetic_face(3, 8);
        const int p = int(m.names.size());
        m.maps_21_22[0] = prior;
        m.section17[1] = on_map(p);
        // The edit comes after a good map and good points are in place, so each case spoils one
        // condition alone.
        c.edit(m);
        ZbData z;
        ASSERT_EQ(outcome(write(m).bytes, z), "ok");
        EXPECT_EQ(z.skin_prior_map != nullptr, c.present);
        EXPECT_EQ(z.hair_prior_map, nullptr);
        EXPECT_EQ(z.extra_prior_map, nullptr);
        // These two are checked in the refused cases too: a vector rejected as prior points still
        // stays in extra_vectors[0], and the read succeeds.
        expect_scaled(z.further_vectors[4], m.vectors[MEAN_SHAPE], 16, "mean shape");
        expect_scaled(z.extra_vectors[0], m.section17[1], 4, "section 17 second");
        if (!c.present) {
            EXPECT_EQ(z.skin_prior_points.inq_count(), 0);
            continue;
        }
        // The map is the record's own map 6, not a copy; the points are the vector's.
        EXPECT_EQ(z.skin_prior_map.get(), z.template_maps[5].get());
        expect_map(z.skin_prior_map.get(), prior, false, "skin prior");
        expect_scaled(z.skin_prior_points, m.section17[1], 4, "skin prior points");
    }
}

// Sizes and counts out of range, and sections that disagree with the point count.
TEST_F(ZbFiles, RefusedSizesAndCounts)
{
    struct Case
    {
        const char* what;
        std::function<void(Model&)> edit;
        const char* expected;
    };
    // Where a side is changed the bytes are resized with it, so the data match the claimed size
    // and only the limit itself can refuse the file. The unedited face already has a map 8 of
    // width 2048, which makes that row the accepted neighbour of 2049.
    const Case cases[] = {
        {"grey map width 1025", [](Model& m) { m.maps[1].width = 1025; m.maps[1].bytes.resize(1025 * 3); }, "file 3"},
        {"two-channel map height 1025", [](Model& m) { m.maps[0].height = 1025; m.maps[0].bytes.resize(7 * 1025 * 2); }, "file 3"},
        {"map 8 width 2049", [](Model& m) { m.map23.width = 2049; m.map23.bytes.resize(2049 * 2); }, "file 3"},
        {"map 8 width 2048", [](Model&) {}, "ok"},
        {"group mask one short", [](Model& m) { m.vectors[GROUP_MASKS + 4].pop_back(); }, "file 3"},
        {"fit exclusion one long", [](Model& m) { m.vectors[FIT_EXCLUSION].push_back(0); }, "file 3"},
        {"blend exempt one short", [](Model& m) { m.vectors[BLEND_EXEMPT].pop_back(); }, "file 3"},
        {"model shape odd", [](Model& m) { m.vectors[SECTION8 + 9].pop_back(); }, "file 3"},
        {"field-23 source short", [](Model& m) { m.vectors[SECTION8 + 10].resize(10); }, "file 3"},
        {"pose variant short", [](Model& m) { m.vectors[POSE_VARIANTS + 2].pop_back(); }, "file 3"},
        {"mean shape short", [](Model& m) { m.vectors[MEAN_SHAPE].pop_back(); }, "file 3"},
        {"direction vectors short", [](Model& m) { m.section17[0].pop_back(); }, "file 3"},
        {"markup one point short", [](Model& m) { m.markup.remove_point(m.names.back().c_str()); }, "file 3"},
        {"free-length vectors may be empty", [](Model& m) { m.vectors[MODEL_INDEX].clear(); m.vectors[COLOUR_POINT_MAP].clear(); }, "ok"},
        {"wrong key-value header", [](Model&) {}, "key-value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = synthetic_face(5, 8);
        c.edit(m);
        File f = write(m);
        // The header is patched in the written bytes. Section 15 starts at ends[14], and offset 5
        // is the character just after "ZKVD:".
        if (std::string(c.what) == "wrong key-value header")
            f.bytes[size_t(f.ends[14]) + 5] = 'C';   // "ZKVD:C0"
        EXPECT_EQ(outcome(f.bytes), c.expected);
    }

    // Counts read from the file are checked against the bytes left before anything is sized.
    Model m = synthetic_face(5, 8);
    const File f = write(m);
    const int p = int(m.names.size());
    // Works on a copy, so each check damages one count of an otherwise good file. The most
    // significant byte goes first: 10000000 is 0x00989680 and is written as 00 98 96 80.
    auto with_int32_at = [&](int64_t at, uint32_t v) {
        std::string b = f.bytes;
        for (int k = 0; k < 4; ++k)
            b[size_t(at + k)] = char((v >> (24 - 8 * k)) & 0xFF);
        return b;
    };
    EXPECT_EQ(outcome(with_int32_at(0, 0xFFFFFFFFu)), "file 3");                       // count -1
    EXPECT_EQ(outcome(with_int32_at(0, 10000000u)), "file 3");                         // beyond 9,999,999
    EXPECT_EQ(outcome(with_int32_at(f.ends[5], 0x7FFFFFFFu)), "file 3");               // N
    EXPECT_EQ(outcome(with_int32_at(f.ends[5], 0x80000000u)), "file 3");               // negative N
    // N one column more than the rest of the file holds (the columns are followed by more
    // sections, so the bound is the bytes left, not the columns' own).
    const int64_t left = int64_t(f.bytes.size()) - f.ends[5] - 4;
    // A column takes 16 bytes for its rectangle and two per point. With 10 points that is 36
    // bytes, so 360 bytes left would hold 10 columns and the test asks for 11.
    EXPECT_EQ(outcome(with_int32_at(f.ends[5], uint32_t(left / (16 + 2 * p) + 1))), "file 3");

    // Missing file.
    ZbData z;
    try {
        z.read(ZFilePath(folder.filePath(QStringLiteral("male.zb"))), 0);
        ADD_FAILURE() << "a missing file was read";
    } catch (const ZFileException& e) {
        // A missing file has code 0, apart from the 3 of a damaged one, so callers can tell them
        // apart. ADD_FAILURE above is needed because these checks are skipped when nothing is
        // thrown.
        EXPECT_EQ(e.code, 0);
        EXPECT_NE(text(ZString(e.what())).find("Missing file: "), std::string::npos) << e.what();
    }
}

// Cut at every section boundary and one byte either side: the file exception with code
// 3 or the key-value reader's exception, except where the file may end (after sections
// 19 to 22); and a refused read leaves a record read before exactly as it was.
TEST_F(ZbFiles, EveryCutAndRandomDamageIsRefusedWithoutChangingTheRecord)
{
    const Model m = synthetic_face(9, 64);
    const File f = write(m);
    ZbData kept;
    ASSERT_EQ(outcome(f.bytes, kept), "ok");
    // The address of the markup and one matrix value serve as the record's fingerprint: a read
    // that had replaced its parts before failing would change them. Row 5 of the matrix is y of
    // point 2.
    const MarkupData* markup = kept.markup.get();
    const double sample = kept.sample_matrix(5, 7);

    int refused = 0;
    for (int s = 1; s <= 23; ++s) {
        for (int64_t d : {-1, 0, 1}) {
            const int64_t at = f.ends[s] + d;
            // A cut at or past the full length removes nothing, so it is left out.
            if (at < 0 || at >= int64_t(f.bytes.size()))
                continue;
            SCOPED_TRACE("cut after section " + std::to_string(s) + " " + std::to_string(d));
            const bool may_end = d == 0 && s >= 19 && s <= 22;
            const std::string result = outcome(f.bytes.substr(0, size_t(at)), kept);
            if (may_end) {
                EXPECT_EQ(result, "ok");
                ASSERT_EQ(outcome(f.bytes, kept), "ok");
                // The accepted shorter file has replaced the record, without map 8. The whole file
                // is read again and the new address noted; otherwise the checks after the next
                // refused cut would compare with a stale state.
                markup = kept.markup.get();
                continue;
            }
            EXPECT_TRUE(result == "file 3" || result == "key-value") << result;
            ++refused;
            EXPECT_EQ(kept.markup.get(), markup);
            EXPECT_EQ(kept.sample_matrix(5, 7), sample);
            EXPECT_EQ(kept.inq_point_count(), int(m.names.size()));
            EXPECT_NE(kept.template_maps[7], nullptr);
        }
    }
    // Sections 1 to 22 give three cuts each and section 23 one, 67 in all; four of them may be
    // read, which leaves 63. The bound catches a loop that skips most of its work.
    EXPECT_GT(refused, 50);

    // Random byte damage: read or refused, never a crash (the sanitized build checks the
    // reads themselves).
    std::mt19937 random(820);
    int damaged_refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string b = f.bytes;
        // One to four bytes are changed per round. The value XORed in is 1 to 255, not 0, so each
        // single hit alters its byte. The fixed seed makes a failing round repeatable.
        const int flips = 1 + int(random() % 4);
        for (int k = 0; k < flips; ++k)
            b[random() % b.size()] ^= char(1 + random() % 255);
        const std::string result = outcome(b, kept);
        ASSERT_TRUE(result == "ok" || result == "file 3" || result == "key-value") << result;
        // Damage in plain values can go unnoticed and be read, which replaces the record, so the
        // address is taken anew. After a refusal it must be the one last accepted.
        if (result != "ok") {
            ++damaged_refused;
            EXPECT_EQ(kept.markup.get(), markup);
        } else {
            markup = kept.markup.get();
        }
    }
    EXPECT_GT(damaged_refused, 0);
}

TEST(B3FaceKind, NamesAndKeys)
{
    struct Case
    {
        int32_t gender, age, pose;
        const char* name;
        const char* zb;
        const char* zc;
        bool left, right, non_frontal;
    };
    // Age 2 gives "child" whatever the gender; otherwise gender 2 is "male" and the other values
    // tried are "female". Poses 0, 1, 3 and 4 add a side to the zb key, while the zc key merges
    // left and right, as femaleleft becomes female34. Poses outside 0 to 4 get no suffix and no
    // side but still count as non-frontal.
    const Case cases[] = {
        {0, 0, 2, "female", "female", "female", false, false, false},
        {2, 0, 2, "male", "male", "male", false, false, false},
        {2, 2, 2, "child", "child", "child", false, false, false},
        {0, 2, 0, "child", "childprofileleft", "childprofile", true, false, true},
        {1, 1, 1, "female", "femaleleft", "female34", true, false, true},
        {2, 1, 3, "male", "maleright", "male34", false, true, true},
        {7, -1, 4, "female", "femaleprofileright", "femaleprofile", false, true, true},
        {2, 0, 7, "male", "male", "male", false, false, true},
        {0, 0, -1, "female", "female", "female", false, false, true},
        {-2, 3, 5, "female", "female", "female", false, false, true},
    };
    for (const Case& c : cases) {
        const B3FaceKind kind(c.gender, c.age, c.pose);
        SCOPED_TRACE(std::to_string(c.gender) + " " + std::to_string(c.age) + " " + std::to_string(c.pose));
        EXPECT_EQ(text(kind.inq_kind_name()), c.name);
        EXPECT_EQ(text(kind.inq_zb_key()), c.zb);
        EXPECT_EQ(text(kind.inq_zc_key()), c.zc);
        EXPECT_EQ(kind.is_left_pose(), c.left);
        EXPECT_EQ(kind.is_right_pose(), c.right);
        EXPECT_EQ(kind.is_non_frontal(), c.non_frontal);
    }
    EXPECT_EQ(B3FaceKind(), B3FaceKind(0, 0, 2));
    // The file name is the zb key, so gender 2 with pose 1 gives maleleft.
    EXPECT_TRUE(ZbData::inq_model_path(B3FaceKind(2, 0, 1)).inq_full_path().to_qstring().endsWith("/data/maleleft.zb"));
}
