/*
 * Keeps one classifier for the whole process in a function-local static, empty until
 * set_mouth_classifier fills it.
 */
#include "Vision/OrvixFaceLib/Analysis/MouthClosedClassifierBase.h"

namespace OrvixFaceLib {

namespace {

std::shared_ptr<MouthClosedClassifierBase>& mouth_classifier()
{
    static std::shared_ptr<MouthClosedClassifierBase> classifier;
    return classifier;
}

} // namespace

void set_mouth_classifier(std::shared_ptr<MouthClosedClassifierBase> classifier)
{
    mouth_classifier() = std::move(classifier);
}

std::shared_ptr<MouthClosedClassifierBase> inq_mouth_classifier()
{
    // Returned by value, so a caller's copy keeps the classifier alive after the holder is
    // cleared.
    return mouth_classifier();
}

} // namespace OrvixFaceLib
