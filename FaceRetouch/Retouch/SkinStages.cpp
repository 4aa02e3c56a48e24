/*
 * Changes one tile of hue, saturation and value pixels in place, with one stage per channel. The
 * stages touch separate bytes of `working`: hue byte 0, saturation byte 1, value byte 2 or, in the
 * wide form, bytes 2 and 3, so none reads another's result there. Each stage returns without a
 * change if the formats do not fit, then clips the page area to the tile, turns its strengths into
 * integers and blends each pixel by the mask before the optional maps act on it.
 */
#include "FaceRetouch/Retouch/SkinStages.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace {

// The area moved into tile coordinates and clipped to every map given.
ZIntRect tile_area(const ZIntRect& area, const ZIntPoint& origin, std::initializer_list<const ZGeneralPixelMap*> maps)
{
    if (area.is_empty())
        return {};
    // `area` is in page coordinates and `origin` is the tile's place there: a left edge of 1000
    // with an origin at 960 becomes column 40.
    ZIntRect r = area.translated(ZIntPoint(-origin.x, -origin.y));
    for (const ZGeneralPixelMap* m : maps)
        r.intersect(ZIntRect(0, 0, m->width, m->height));
    return r;
}

// The two accepted pairings decide how the value is read: wide means a 16-bit mask and a 16-bit
// value in bytes 2 and 3 of the pixel.
bool is_hsv_pair(const ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, bool& wide)
{
    if (image.type == ZGeneralPixelMap::BGRA8 && mask.type == ZGeneralPixelMap::Alpha8)
        wide = false;
    else if (image.type == ZGeneralPixelMap::BGRX8 && mask.type == ZGeneralPixelMap::Alpha16)
        wide = true;
    else
        return false;
    return image.has_pixels() && mask.has_pixels();
}

int mask_at(const ZGeneralPixelMap& mask, bool wide, int x, int y)
{
    return wide ? reinterpret_cast<const uint16_t*>(mask.row(y))[x] : mask.row(y)[x];
}

// Row test of a map: the row lies in its rectangle and the map exists.
bool row_in(const SkinTileMap& m, int y)
{
    return m.map != nullptr && !m.rect.is_empty() && y >= m.rect.top && y < m.rect.bottom;
}

// The map's pixel under tile pixel (x, y), or null where the map has none.
const uint8_t* map_pixel(const SkinTileMap& m, int x, int y)
{
    // The rectangle says where a map applies and the offset where its first pixel lies, so the
    // rectangle may reach past the map's own pixels.
    const int mx = x - m.offset.x, my = y - m.offset.y;
    if (mx < 0 || my < 0 || mx >= m.map->width || my >= m.map->height)
        return nullptr;
    return m.map->row(my) + static_cast<ptrdiff_t>(mx) * m.map->bytes_per_pixel;
}

// A texture pixel anchored to the page: level column and row modulo the texture's width
// (the texture is square); a texture lower than wide also wraps at its height.
const uint8_t* texture_pixel(const ZGeneralPixelMap& texture, int level_x, int level_y)
{
    const int w = texture.width;
    // The remainder takes the sign of the dividend: column -3 at width 256 gives -3 and is lifted
    // to 253.
    int tx = level_x % w, ty = level_y % w;
    if (tx < 0)
        tx += w;
    if (ty < 0)
        ty += w;
    ty %= texture.height;
    return texture.row(ty) + static_cast<ptrdiff_t>(tx) * texture.bytes_per_pixel;
}

bool usable_texture(const ZGeneralPixelMap* texture)
{
    return texture != nullptr && texture->has_pixels() && texture->bytes_per_pixel == 4;
}

// A missing map is accepted and merely shades nothing; an existing one needs four bytes a pixel
// because the stages read its bytes 1 and 2.
bool usable_shading(const SkinTileMap& m)
{
    return m.map == nullptr || m.map->bytes_per_pixel == 4;
}

}  // namespace

void skin_hue_stage(const ZGeneralPixelMap& mask, const ZGeneralPixelMap& source, const ZGeneralPixelMap& target,
                    ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& origin,
                    const SkinHueParameters& p, const SkinTileMap& map_a, const SkinTileMap& map_b)
{
    bool wide = false;
    if (!is_hsv_pair(working, mask, wide) || source.type != working.type || target.type != working.type ||
        !usable_shading(map_a) || !usable_shading(map_b))
        return;
    const ZIntRect r = tile_area(area, origin, {&mask, &source, &target, &working});
    if (r.is_empty())
        return;
    const int64_t Z = static_cast<int64_t>(255 * p.pull);
    const int64_t A = static_cast<int64_t>(255 * p.strength);
    const int64_t Ka = static_cast<int64_t>(16 * p.shade_a);
    const int64_t Kb = static_cast<int64_t>(16 * p.shade_b);
    const int64_t ref = p.ref_hue;
    for (int y = r.top; y < r.bottom; ++y) {
        const bool rows_a = Ka != 0 && row_in(map_a, y);
        const bool rows_b = Kb != 0 && row_in(map_b, y);
        const uint8_t* s = source.row(y);
        const uint8_t* t = target.row(y);
        uint8_t* w_row = working.row(y);
        for (int x = r.left; x < r.right; ++x) {
            uint8_t* out = w_row + 4 * static_cast<ptrdiff_t>(x);
            const int raw = mask_at(mask, wide, x, y);
            if (raw != 0) {
                const int64_t m8 = wide ? raw / 257 : raw;
                const int64_t hs = s[4 * x], ht = t[4 * x];
                // e is the part of the weight above the plain half, 0 to 127, and it alone drives
                // the pull to the reference.
                const int64_t e = m8 >= 128 ? m8 - 128 : 0;
                int64_t h = hs;
                // With pull 1 and a full mask Z * e is 32385, about half of 65536: a hue of 10
                // goes to 14 for a reference of 20. A reference of 0 switches the pull off.
                if (m8 >= 128 && Z * ref != 0)
                    h = ((65535 - Z * e) * hs + e * Z * ref) >> 16;
                // With strength 1 a mask of 64 already gives 255 * 64 / 128 = 127 of 128.
                int64_t w = e + (A * std::min<int64_t>(m8, 128)) / 128;
                w = std::min<int64_t>(w, 128);
                const int64_t wr = 128 - w;
                int64_t v;
                // The hue is a circle of 256 steps, and where the two are more than 127 apart one
                // of them is raised by 256 so that the blend crosses zero. From 250 to 10 at w =
                // 64 the result is 258, which the cast stores as 2.
                if (ht - h > 127 || h - ht > 127)
                    v = ht >= 127 ? (ht * w + wr * (h + 256)) >> 7 : (wr * h + (ht + 256) * w) >> 7;
                else
                    v = (w * ht + wr * h) >> 7;
                out[0] = static_cast<uint8_t>(v);
            }
            // Shading: the map's byte 1 added to the hue, wrapping.
            const uint8_t* px = nullptr;
            int64_t k = 0;
            // Here the shading starts one column right of the rectangle's left edge, while the
            // other stages include that column. Where map_a covers the column map_b is not
            // consulted, even if map_a has no pixel there.
            if (rows_a && x > map_a.rect.left && x < map_a.rect.right) {
                px = map_pixel(map_a, x, y);
                k = Ka;
            } else if (rows_b && x > map_b.rect.left && x < map_b.rect.right) {
                px = map_pixel(map_b, x, y);
                k = Kb;
            }
            if (px != nullptr)
                out[0] = static_cast<uint8_t>(out[0] + ((px[1] * k) >> 8));
        }
    }
}

void skin_saturation_stage(const ZGeneralPixelMap& mask, ZGeneralPixelMap& working, const ZGeneralPixelMap& target,
                           const ZIntRect& area, const ZIntPoint& origin, const SkinSaturationParameters& p,
                           const ZGeneralPixelMap* texture, const SkinTileMap& map_a, const SkinTileMap& map_b)
{
    bool wide = false;
    if (!usable_texture(texture) || !is_hsv_pair(working, mask, wide) || target.type != working.type ||
        !usable_shading(map_a) || !usable_shading(map_b))
        return;
    const ZIntRect r = tile_area(area, origin, {&mask, &target, &working});
    if (r.is_empty())
        return;
    const int64_t G = static_cast<int64_t>(256 * p.smooth);
    // A lift of 0.5 gives P = 64; above 0.8 the first term joins in and climbs steeply, to about
    // 528 at a lift of 1.
    const int64_t P = static_cast<int64_t>(std::max(0.0, p.lift - 0.8) * 2000 + static_cast<int64_t>(p.lift * 128));
    const int64_t L = static_cast<int64_t>(255 * p.limit);
    const int64_t T = static_cast<int64_t>(256 * p.tex_gain + 256);
    const int64_t Q2 = static_cast<int64_t>(256 * p.curve_quad);
    const double cube = p.curve_gain * p.curve_gain * p.curve_gain;
    const int64_t Q1 = 256 + static_cast<int64_t>(256 * cube);
    const int64_t Sa = static_cast<int64_t>(256 * p.sat_a), Sb = static_cast<int64_t>(256 * p.sat_b);
    const int64_t Da = static_cast<int64_t>(256 * p.dark_a), Db = static_cast<int64_t>(256 * p.dark_b);
    const int64_t ref = p.ref_sat;
    const bool active_a = Sa != 0 || Da != 0, active_b = Sb != 0 || Db != 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const bool rows_a = active_a && row_in(map_a, y);
        const bool rows_b = active_b && row_in(map_b, y);
        const uint8_t* t = target.row(y);
        uint8_t* w_row = working.row(y);
        const int level_y = y + origin.y;
        for (int x = r.left; x < r.right; ++x) {
            uint8_t* out = w_row + 4 * static_cast<ptrdiff_t>(x);
            const int64_t S = out[1];
            int64_t v = S;
            const int raw = mask_at(mask, wide, x, y);
            if (p.on && raw != 0) {
                const int64_t m8 = wide ? raw / 257 : raw;
                const int64_t c = wide ? (2 * int64_t(raw) - 65536) / 256 : 2 * int64_t(raw) - 256;
                const int64_t St = t[4 * x + 1];
                int64_t k;
                if (S > St) {
                    // More saturated than the target: with smooth 1 (G = 256) a mask of 64 gives k
                    // = 128, half of the way there.
                    k = std::clamp<int64_t>(G + c, 0, 256);
                } else {
                    // Less saturated: k grows with the gap up to 32 levels, so with P = 64 and a
                    // mask of 128 a gap of 8 gives k = 16.
                    k = std::clamp<int64_t>((std::min<int64_t>(St - S, 32) * (c / 2 + P)) / 32, 0, 256);
                    // Ties the lift to the mask, so a large P cannot bring a hard edge where the
                    // mask fades out: at mask 10 k is at most 20.
                    k = std::min<int64_t>(k, 2 * std::min<int64_t>(m8, 128));
                }
                v = (S * (256 - k) + St * k) >> 8;
                if (L * ref != 0 && c > 1 && v > ref)
                    v = (v * (65535 - c * L) + c * L * ref) >> 16;
                const uint8_t* tex = texture_pixel(*texture, x + origin.x, level_y);
                // Texture is added in proportion to k, so a pixel that took nothing from the
                // target gets none; at k = 256 and T = 256 a byte of 140 adds 12.
                v += ((int64_t(tex[1]) - 128) * k * T) >> 16;
            }
            // Shading: maps cover columns from their left edge on.
            const uint8_t* px = nullptr;
            int64_t scale = 0, dark = 0;
            if (rows_a && x >= map_a.rect.left && x < map_a.rect.right) {
                px = map_pixel(map_a, x, y);
                scale = Sa;
                dark = Da;
            } else if (rows_b && x >= map_b.rect.left && x < map_b.rect.right) {
                px = map_pixel(map_b, x, y);
                scale = Sb;
                dark = Db;
            }
            if (px != nullptr) {
                v = (v * (px[1] * scale + 65535)) >> 16;
                // Map bytes of 127 and more add nothing here, while byte 27 with a strength of 1
                // adds 100.
                if (px[2] < 127)
                    v += ((127 - int64_t(px[2])) * dark) >> 8;
            }
            // Applies to the whole area, masked or not. With curve_quad 1 and curve_gain 0 a
            // saturation of 128 becomes 64 + 128 = 192.
            if (p.curve_on)
                v = ((v * v * Q2) >> 16) + ((v * Q1) >> 8);
            out[1] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
}

namespace {

// Takes each pixel through the numbered steps below. Wide fixes sample size and scale at compile
// time, and the 8-bit form looks up the highlight and shadow factors instead of dividing. With
// `on` unset steps 2 and 6 are skipped while the shading and darkening maps still act.
template <bool Wide>
void value_kernel(const ZGeneralPixelMap& weight_mask, const ZGeneralPixelMap& blend_mask,
                  const ZGeneralPixelMap& target, const ZGeneralPixelMap& mean, ZGeneralPixelMap& working,
                  const ZIntRect& r, const ZIntPoint& origin, const SkinValueParameters& p,
                  const ZGeneralPixelMap& texture, const SkinValueMaps& maps)
{
    constexpr int64_t M = Wide ? 65535 : 255;
    const int64_t Bd = 256 - static_cast<int64_t>(256 * p.keep_dark);
    const int64_t Bl = 256 - static_cast<int64_t>(256 * p.keep_light);
    const int64_t Md = static_cast<int64_t>(-256 * p.mean_dark);
    const int64_t Ml = static_cast<int64_t>(-256 * p.mean_light);
    const int64_t K = static_cast<int64_t>(512 * p.keep_add);
    const int64_t N = static_cast<int64_t>((p.mean_shift + 1) * static_cast<double>(K) * 0.5);
    const int64_t R = static_cast<int64_t>(255 * p.pull);
    const int64_t C = static_cast<int64_t>(128 * p.contrast);
    const int64_t T = static_cast<int64_t>(256 * p.texture_gain + 256);
    const int64_t Hc = static_cast<int64_t>(128 * p.highlight), Hw = 256 - Hc;
    const int64_t Sc = static_cast<int64_t>(128 * p.shadow), Sw = 256 - Sc;
    // Ob lies an eighth above the skin level (160 gives 180); means from O to Ob get neither the
    // highlight nor the shadow factor.
    const int64_t O = static_cast<int64_t>(p.skin_level), Ob = O * 18 / 16;
    const int64_t u = p.ref_value;
    int64_t W[7];
    for (int k = 0; k < 7; ++k)
        W[k] = static_cast<int64_t>(255 * p.map_strength[k]);
    const int64_t Ea = static_cast<int64_t>(40 * p.dark_a), Eb = static_cast<int64_t>(40 * p.dark_b);
    const int64_t Ka = static_cast<int64_t>(255 * p.shade_a), Kb = static_cast<int64_t>(255 * p.shade_b);
    // Feature maps in the order their weights are added: 33, 34, 31, 32, 35, 36, then 37.
    static constexpr int order[7] = {2, 3, 0, 1, 4, 5, 6};
    const auto feature_used = [&](int k) {
        // Entries 2 and 3 also serve the darkening in step 5, so they count as used even when
        // their weight strength is zero.
        const bool strong = W[k] != 0 || (k == 2 && Ea != 0) || (k == 3 && Eb != 0);
        return strong && maps.feature[k].map != nullptr && maps.feature[k].map->bytes_per_pixel == 1;
    };
    bool used[7];
    for (int k = 0; k < 7; ++k)
        used[k] = feature_used(k);
    const bool shade_used[2] = {Ka != 0 && maps.shading[0].map != nullptr && maps.shading[0].map->bytes_per_pixel == 4,
                                Kb != 0 && maps.shading[1].map != nullptr && maps.shading[1].map->bytes_per_pixel == 4};
    const int64_t shade_k[2] = {Ka, Kb};
    // The reference pull's weight for a distance d of -255 .. 255 levels.
    int64_t pull_weight[511];
    // The weight halves at a distance of about 16: with R = 255 it is 255 at d = 0 and 63750 / 506
    // = 125 at d = 16.
    for (int d = -255; d <= 255; ++d)
        pull_weight[d + 255] = R * 250 / (int64_t(d) * d + 250);
    // The highlight and shadow factors of the 8-bit kernel by mean and by target value.
    int64_t highlight_factor[256] = {}, shadow_factor[256] = {};
    if constexpr (!Wide)
        for (int v = 0; v < 256; ++v) {
            // Highlight 1 with Ob = 180 and a mean of 239 gives 128 + 23040 / 240 = 224 of 256, a
            // darkening.
            highlight_factor[v] = Hw + Ob * Hc / (v + 1);
            // Shadow 1 with O = 160 and a target of 72 gives 128 + 20480 / 80 = 384 of 256, one
            // and a half times; the cap of 1024 limits the gain to four.
            shadow_factor[v] = std::min<int64_t>(Sw + O * Sc / (v + 8), 1024);
        }
    using Sample = std::conditional_t<Wide, uint16_t, uint8_t>;
    const int tw = texture.width;

    for (int y = r.top; y < r.bottom; ++y) {
        bool rows[7];
        bool any_rows = false;
        for (int k = 0; k < 7; ++k) {
            rows[k] = used[k] && row_in(maps.feature[k], y);
            any_rows = any_rows || rows[k];
        }
        const bool shade_rows[2] = {shade_used[0] && row_in(maps.shading[0], y),
                                    shade_used[1] && row_in(maps.shading[1], y)};
        const bool any_shade = shade_rows[0] || shade_rows[1];
        // The texture row under this row and the column under the area's first pixel; the
        // column then steps with x and wraps at the texture's width.
        const uint8_t* tex_row = texture_pixel(texture, 0, y + origin.y);
        int tx = (r.left + origin.x) % tw;
        if (tx < 0)
            tx += tw;
        const Sample* weight_row = reinterpret_cast<const Sample*>(weight_mask.row(y));
        const Sample* blend_row = reinterpret_cast<const Sample*>(blend_mask.row(y));
        const Sample* mean_row = reinterpret_cast<const Sample*>(mean.row(y));
        const uint8_t* target_row = target.row(y);
        uint8_t* working_row = working.row(y);
        for (int x = r.left; x < r.right; ++x, tx = tx + 1 == tw ? 0 : tx + 1) {
            // The feature map pixel of map k under (x, y), or -1 where it does not cover.
            const auto feature = [&](int k) -> int64_t {
                const SkinTileMap& m = maps.feature[k];
                if (!rows[k] || x < m.rect.left || x >= m.rect.right)
                    return -1;
                const uint8_t* px = map_pixel(m, x, y);
                return px == nullptr ? -1 : *px;
            };
            uint8_t* out = working_row + 4 * static_cast<ptrdiff_t>(x);
            const uint8_t* tp = target_row + 4 * static_cast<ptrdiff_t>(x);
            const int64_t V0 = Wide ? *reinterpret_cast<const uint16_t*>(out + 2) : out[2];
            const int64_t Vt = Wide ? *reinterpret_cast<const uint16_t*>(tp + 2) : tp[2];
            const int64_t Vm = mean_row[x];

            // 1. Weight.
            int64_t w = weight_row[x];
            for (int i = 0; any_rows && i < 7; ++i) {
                const int k = order[i];
                const int64_t px = feature(k);
                if (px < 0)
                    continue;
                // Entry 6 counts double: at strength 1 a pixel of 100 adds 99 through the others
                // and 199 through it (8-bit). The factor 257 carries a byte to the 16-bit range.
                const int shift = k == 6 ? 7 : 8;
                w += Wide ? (W[k] * px * 257) >> shift : (W[k] * px) >> shift;
            }
            // Just the top is limited; negative strengths can take w below 0, and the smoothing
            // then skips the pixel.
            w = std::min(w, M);

            // 2. Smoothing.
            int64_t V = V0;
            if (p.on && w > 0) {
                const int64_t c = Wide ? (2 * w - 65536) / 256 : 2 * w - 256;
                // a is the share of the original value that stays, before K is added. A weaker
                // mask makes c negative and a larger: with Bl = 128 a mask of 128 keeps half, one
                // of 64 keeps all.
                const int64_t a = std::clamp<int64_t>((V0 < Vt ? Bd : Bl) - c, 0, 256);
                const int64_t b = std::clamp<int64_t>((Vm < Vt ? Md : Ml) - c, -a, 0);
                const int64_t a1 = a + K;
                // The three weights add up to 256, so a pixel whose value, target and mean agree
                // is not changed by this line.
                V = (V0 * a1 + (N - b - a1 + 256) * Vt + Vm * (b - N)) >> 8;
                if (R != 0 && (Wide ? c > 1 : c > 0)) {
                    const int64_t d = Wide ? (u - Vt) / 257 : u - Vt;
                    const int64_t g = d >= -255 && d <= 255 ? pull_weight[d + 255] : R * 250 / (d * d + 250);
                    if (g != 0)
                        V = ((65535 - c * g) * V + c * g * u) >> 16;
                }
                const int64_t tex = int64_t(tex_row[4 * static_cast<ptrdiff_t>(tx) + 2]) - 128;
                // The texture fills in for the removed original, so its share is 256 - a1: a
                // deviation of 10 at a1 = 128 and T = 256 adds 5 levels. The wide result is 256
                // times larger, hence the smaller shift.
                V += Wide ? ((256 - a1) * tex * T) >> 8 : (tex * (256 - a1) * T) >> 16;
            }
            // 3.
            V = std::max<int64_t>(V, 0);
            // 4. Shading by byte 2 of map 38, or else 39. The factor is never below 0 for
            // strengths in -1 .. 1; it is kept from going below 0 for any strength.
            for (int s = 0; any_shade && s < 2; ++s) {
                const SkinTileMap& m = maps.shading[s];
                if (!shade_rows[s] || x < m.rect.left || x >= m.rect.right)
                    continue;
                const uint8_t* px = map_pixel(m, x, y);
                if (px == nullptr)
                    continue;
                const int64_t factor = std::max<int64_t>(0, shade_k[s] * (int64_t(px[2]) - 128) + (255 - shade_k[s]) * 128);
                V = (V * factor) >> 15;
                // One map at most shades a pixel; the second is tried when the first has no pixel
                // here.
                break;
            }
            // 5. Darkening by maps 33 and 34.
            if (Ea != 0 && rows[2]) {
                const int64_t px = feature(2);
                if (px >= 0)
                    V = ((Ea * px + 32768) * V) >> 15;
            }
            if (Eb != 0 && rows[3]) {
                const int64_t px = feature(3);
                if (px >= 0)
                    V = ((Eb * px + 32768) * V) >> 15;
            }
            // 6. Highlights and shadows against the skin level.
            const int64_t blend = blend_row[x];
            if (p.on && blend != 0) {
                int64_t f = V * 256;
                if (Vm > Ob)
                    f = V * (Wide ? Hw + Ob * Hc / (Vm + 1) : highlight_factor[Vm]);
                else if (Vm < O)
                    f = V * (Wide ? std::min<int64_t>(Sw + O * Sc / (Vt + 8), 1024) : shadow_factor[Vt]);
                if (Wide) {
                    // The weight counts in full from half of its range on, and below that the
                    // original value V0 mixes back in.
                    const int64_t q = std::min<int64_t>(blend, 32768);
                    // The term with C adds contrast around the skin level: a mean 20 above O at
                    // contrast 1 adds 10. The shift of 23 takes off the 8 bits of f and the 15 of
                    // q.
                    V = ((32768 - q) * V0 * 256 + q * (f + (Vm - O) * C)) >> 23;
                } else {
                    const int64_t q = std::min<int64_t>(blend, 128);
                    V = (q * (f + (Vm - O) * C) + (128 - q) * V0 * 256) >> 15;
                }
            }
            // 7.
            V = std::clamp<int64_t>(V, 0, M);
            if (Wide)
                *reinterpret_cast<uint16_t*>(out + 2) = static_cast<uint16_t>(V);
            else
                out[2] = static_cast<uint8_t>(V);
        }
    }
}

}  // namespace

// Both masks and the mean must share one sample type, because the kernel reads them through the
// same pointer type. The texture is required even when the smoothing is off.
void skin_value_stage(const ZGeneralPixelMap& weight_mask, const ZGeneralPixelMap& blend_mask,
                      const ZGeneralPixelMap& target, const ZGeneralPixelMap& mean, ZGeneralPixelMap& working,
                      const ZIntRect& area, const ZIntPoint& origin, const SkinValueParameters& parameters,
                      const ZGeneralPixelMap* texture, const SkinValueMaps& maps)
{
    bool wide = false;
    if (!usable_texture(texture) || !is_hsv_pair(working, weight_mask, wide) || blend_mask.type != weight_mask.type ||
        target.type != working.type || mean.type != weight_mask.type)
        return;
    const ZIntRect r = tile_area(area, origin, {&weight_mask, &blend_mask, &target, &mean, &working});
    if (r.is_empty())
        return;
    if (wide)
        value_kernel<true>(weight_mask, blend_mask, target, mean, working, r, origin, parameters, *texture, maps);
    else
        value_kernel<false>(weight_mask, blend_mask, target, mean, working, r, origin, parameters, *texture, maps);
}
