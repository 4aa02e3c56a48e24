#pragma once

class ZDoublePoint;
class ZGeneralPixelMap;
class ZIntRect;
class ZIntVector;
class ZVector;

// Small helpers of the engine's passes: mapping points and rectangles through the face
// mesh (between the photograph and the reshaped face, either way) and a channel scaler.

// The point mapped through a triangle mesh: the first triangle (three point indices each)
// whose source triangle holds the point (within 1e-10 of its edges) carries it to the
// same barycentric position in the destination triangle. A point in no triangle comes
// back unchanged. Points are x, y pairs.
ZDoublePoint map_point_through_mesh(const ZDoublePoint& point, const ZVector& source_points,
                                    const ZVector& destination_points, const ZIntVector& triangles);

// The bounding box (outward to whole pixels) of six points along each edge of the
// rectangle (at 0, 0.2, ..., 1 of its length) mapped through the mesh. Empty for an empty
// rectangle.
ZIntRect map_rect_through_mesh(const ZIntRect& rect, const ZVector& source_points, const ZVector& destination_points,
                               const ZIntVector& triangles);

// Every pixel of a BGRA8 source into the destination (made a BGRA8 map of the source's
// size when it has no pixels): blue, green, red times x, y, z, truncated and held at 255;
// alpha copied. Nothing for other types or a destination of another size or type.
void scale_channels(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, double x, double y, double z);
