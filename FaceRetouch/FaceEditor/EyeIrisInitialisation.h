#pragma once

class AutoMarkupImageRef;
class Beautifier3;
class QZFaceEditor;
class ZDoublePoint;

namespace OrvixVisionLib {
class VEllipse;
}

// The two iris regions of a found face (the engine's region slots 0 and 1, one per eye):
// rough regions from the markup for each visible eye, then the eye and iris finder on a
// frontal face or the single-eye iris search on a face seen in profile, and the result
// kept in the face's editing state.
//
// The editor's profile side is the face's pose: 1 shows only the eye of slot 1, 2 only
// the eye of slot 0, anything else is frontal. A region whose valid flag is set is a
// finding: the rough initialisation never overwrites it.

// The whole initialisation for the editor's current face, called after its landmarks
// were fitted: `quick_init_irises`; then for a profile `find_profile_iris` (true), else
// `run_eye_finder` (waiting at most `wait_ms` for the finder to load) followed, when it
// succeeds, by the markup's regularisation. When the result is true the markup points
// and both iris regions are stored into the current face. Without the finder (not loaded,
// failed, or still loading after the wait) the rough regions stay, nothing is stored and
// the result is false.
bool find_eyes(const AutoMarkupImageRef& holder, QZFaceEditor& editor, unsigned long wait_ms = 10000);

// Rough regions for the visible eyes: slot 1 narrowed for pose 1, slot 0 narrowed for
// pose 2, otherwise slot 0 and then slot 1 at full width.
void quick_init_irises(QZFaceEditor& editor);

// Unless region `slot` is valid: a circle of the face's scale unit s about the eye's
// estimated centre (its first axis 0.3 s with `narrow`), pupil ratio 0.5, determinant
// recomputed, left not valid (a starting guess, not a finding).
void init_iris_region(Beautifier3& engine, int slot, bool narrow);

// The mean of the ten markup points of eye `eye` (0 or 1): the five of its upper lid and
// the five of its lower lid (the corners, shared by both, counted twice). Points the
// markup lacks are left out; (0, 0) without any.
ZDoublePoint estimate_eye_centre(Beautifier3& engine, int eye);

// The iris search of the retouch operations on the holder's photograph for the one
// visible eye of a profile pose (1: eye 1, otherwise eye 0), narrowed, with the face's
// scale unit as expected radius. The region found replaces the engine's region of that
// eye, marked valid; an eye the search cannot place (no outline points) keeps its region.
// Always true.
bool find_profile_iris(const AutoMarkupImageRef& holder, QZFaceEditor& editor);

// The eye and iris finder on the editor's current face, from its four eye-corner markup
// points: waits (at most `wait_ms`) while the finder loads, searches both eyes and
// writes each iris found (positive area) through set_iris_from_ellipse; the other region
// keeps what it held. False, with the editor untouched, when a corner is missing, the
// finder is not ready or the eyes found are not usable.
bool run_eye_finder(const AutoMarkupImageRef& holder, QZFaceEditor& editor, unsigned long wait_ms = 10000);

// Writes an iris found in a picture of height H with y upwards, at scale k of the
// photograph, into iris region `slot` of the editor's engine: centre (x / k, (H - y) / k)
// on the photograph, less the editor's origin on the engine's canvas,
// the ends of the width and height axes converted alike and taken relative to the centre,
// the pupil ratio from `radii` (the pupil's width and height) over the iris's larger side
// (0.25 for an iris without size), the two pupil offsets 0, determinant recomputed,
// region marked valid. False without an engine, for a slot other than 0 and 1, or for a
// scale that is not positive.
bool set_iris_from_ellipse(QZFaceEditor& editor, int slot, const OrvixVisionLib::VEllipse& ellipse,
                           const double radii[2], int height, double scale);
