// The face edit state's face and value records: the first byte gives the face record's
// record count, the rest is the two records' bytes back to back. What a state reads is
// written again, read into a second state, and must come back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"

namespace {

bool same_values(const FaceEditState& a, const FaceEditState& b)
{
    return a.inq_kind() == b.inq_kind() && a.inq_gender() == b.inq_gender() &&
           a.inq_gender_chosen() == b.inq_gender_chosen() && a.inq_child() == b.inq_child() &&
           a.inq_found() == b.inq_found() && a.inq_sk_flag() == b.inq_sk_flag() &&
           a.inq_processed() == b.inq_processed() && a.inq_ey_flag(0) == b.inq_ey_flag(0) &&
           a.inq_ey_flag(1) == b.inq_ey_flag(1) && a.inq_profile_side() == b.inq_profile_side() &&
           a.inq_sp_value() == b.inq_sp_value() && a.inq_re_flag() == b.inq_re_flag() &&
           a.inq_mh_value() == b.inq_mh_value() && a.inq_gl_flag() == b.inq_gl_flag() &&
           a.inq_sm_flag() == b.inq_sm_flag();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1 || size > (1u << 20))
        return 0;
    const int face_length = 4 * data[0];
    ZByteBuffer bytes(data + 1, int(size - 1));
    TwoLetterRecordList face_record;
    TwoLetterRecordList value_record;
    try {
        ZRMemory in(&bytes);
        if (face_record.read(in, face_length) != 0)
            return 0;
        if (value_record.read(in, int(size - 1) - face_length) != 0)
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    FaceEditState state;
    state.read_face_record(face_record);
    state.read_value_record(value_record);
    // The engine's record of what was read.
    (void)state.inq_engine_face_kind();
    (void)engine_face_kind_of(state.inq_kind());

    TwoLetterRecordList face_again;
    TwoLetterRecordList value_again;
    state.write_face_record(face_again);
    state.write_value_record(value_again);
    FaceEditState copy;
    copy.set_profile_side(state.inq_profile_side());
    copy.read_face_record(face_again);
    copy.read_value_record(value_again);
    if (!same_values(state, copy))
        std::abort();
    return 0;
}
