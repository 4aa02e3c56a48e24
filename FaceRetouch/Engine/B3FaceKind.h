#pragma once

#include <cstdint>

#include "Utility/Core/ZString.h"

// The kind of face a model is chosen for: gender (2 male, anything else female), age
// (2 child, anything else adult) and pose (0 profile facing left, 1 three-quarter left,
// 2 frontal, 3 three-quarter right, 4 profile facing right). It names the face-kind
// model files: "female.zb", "maleleft.zb", "childprofileright.zb", ...
class B3FaceKind
{
public:
    static constexpr int32_t MALE = 2;
    static constexpr int32_t CHILD = 2;
    static constexpr int32_t FRONTAL = 2;

    // An adult female seen from the front.
    B3FaceKind() = default;
    B3FaceKind(int32_t gender, int32_t age, int32_t pose) : gender(gender), age(age), pose(pose) {}

    int32_t inq_gender() const { return gender; }
    int32_t inq_age() const { return age; }
    int32_t inq_pose() const { return pose; }

    // "child" for a child (whatever the gender), else "male" or "female".
    ZString inq_kind_name() const;
    // The kind name and "profileleft", "left", "right" or "profileright" for poses 0, 1, 3
    // and 4; nothing for the frontal pose and any other value.
    ZString inq_zb_key() const;
    // The kind name and "profile" for poses 0 and 4, "34" for poses 1 and 3.
    ZString inq_zc_key() const;
    bool is_left_pose() const { return static_cast<uint32_t>(pose) <= 1u; }
    bool is_right_pose() const { return pose == 3 || pose == 4; }
    bool is_non_frontal() const { return pose != FRONTAL; }

    bool operator==(const B3FaceKind& other) const = default;

private:
    int32_t gender = 0;
    int32_t age = 0;
    int32_t pose = FRONTAL;
};
