#pragma once

// A body model held as its project record holds it. The stream record keeps the
// joints, the curves, the belly button, the scale estimate and the face record in
// single precision; a session that draws with the double values it computed draws a
// body the record cannot give back, and a project opened again moves its warp's mesh
// by that rounding. The models a session draws are rounded here as they are made, so
// that what it shows is what it saves and what the reader gets.

namespace BodySculpting {

class BodyModel;
class BodyModels;

// Every value the record keeps rounded in place as the record rounds it (a written
// record read back into the same objects: the joints, curves and face stay the same
// objects, so drawers that point at them stay valid), then the positioners brought up to
// date with the curves keeping their rounded values, as the reader leaves them. The
// bulge record (the estimated outlines and the bulge buster's proportions) is rounded
// too. A rounded model is left exactly as it is.
void round_to_stored_form(BodyModel& model);
void round_to_stored_form(BodyModels& models);

} // namespace BodySculpting
