// The mouth's model files, written to a private folder from the input: the first byte
// picks the reader (even: the four lip shape mixtures, odd: the twenty members of the
// mouth-closed classifier), the rest holds the files separated by the side-file marker.
// A member the input does not hold is the last one it holds again. Models that are read
// are applied to a drawn mouth.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// Cuts the input at each marker, so n markers give n + 1 pieces and the result is never empty: no
// bytes at all still give one empty piece. Two markers in a row, or one at the end, give an empty
// piece too.
std::vector<std::string> pieces_of(const uint8_t* data, size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::string marker = fuzz_support::side_file_marker;
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = all.find(marker, from);
        // The marker itself is dropped; the last piece runs to the end of the input.
        pieces.push_back(all.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + marker.size();
    }
    return pieces;
}

// The bytes go out by explicit length, so zeros inside a piece do not cut it short.
void write_piece(const std::string& name, const std::string& bytes)
{
    fuzz_support::write_private_file(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// An empty array passes, since there is no element to check.
void require_finite(const VArray& a)
{
    for (int i = 0; i < a.inq_no_elements(); ++i)
        fuzz_support::require_finite(a(i));
}

void lip_shape_models(const std::vector<std::string>& pieces)
{
    const char* names[4] = {"lip_error_dist_qz_100_80.bin", "lip_error_dist_qz_100_80_open.bin",
                            "lip_dist_100_80.bin", "lip_dist_100_80_open.bin"};
    for (int k = 0; k < 4; ++k)
        write_piece(names[k], k < int(pieces.size()) ? pieces[size_t(k)] : std::string());
    VLipShapeModels models(100, 80);
    if (!models.init(VString(fuzz_support::private_folder().c_str())))
        return;
    mouth_test::Mouth mouth;
    // Here cx - half_width is 5 and cx + half_width is 95, within the 100 given to the models.
    mouth.cx = 50.0;
    mouth.cy = 36.0;
    mouth.half_width = 45.0;
    mouth.gap = 6.0;
    const VPoint2DVec p = mouth.landmarks();
    // The same landmarks are queried under both flag values. Only the component weights are
    // checked for being finite; the other queries are just run and their results dropped.
    for (const bool open : {false, true}) {
        require_finite(models.inq_component_weights(p, open));
        models.inq_outer_upper_position(p, open);
        models.inq_outer_lower_position(p, open);
        models.inq_outer_upper_shape(p, open);
        models.inq_outer_lower_shape(p, open);
        models.inq_left_corner_offset(p, open);
        models.inq_right_corner_offset(p, open);
    }
    models.inq_inner_upper_position(p);
    models.inq_inner_lower_position(p);
    models.inq_closed_line_position(p);
    models.inq_inner_upper_shape(p);
    models.inq_inner_lower_shape(p);
    models.inq_closed_line_shape(p);
}

void mouth_closed_classifier(const std::vector<std::string>& pieces)
{
    for (int k = 0; k < MouthClosedClassifier::no_members; ++k)
        write_piece("mcc_trained_" + std::to_string(k) + ".bin", pieces[std::min(size_t(k), pieces.size() - 1)]);
    MouthClosedClassifier classifier;
    if (!classifier.init(VString(fuzz_support::private_folder().c_str())))
        return;
    // Drawn on the first call that gets this far, then reused for later inputs.
    static const mouth_test::Mouth mouth;
    static const VImage photograph = mouth_test::draw(mouth, 180, 200, true);
    classifier.is_mouth_closed(mouth.landmarks(), photograph);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    // Without a first byte there is no reader to pick, and size - 1 would wrap round.
    if (size < 1)
        return 0;
    const std::vector<std::string> pieces = pieces_of(data + 1, size - 1);
    // A standard exception from reading or applying a model counts as a refusal of the input.
    try {
        if (data[0] % 2 == 0)
            lip_shape_models(pieces);
        else
            mouth_closed_classifier(pieces);
    } catch (const std::exception&) {
    }
    return 0;
}
